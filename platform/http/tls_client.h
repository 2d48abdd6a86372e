#pragma once

// For the implementation files of platform/ only: the TLS client settings that HTTPS and
// "wss://" share.

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <string>

namespace platform::http {

// TLS 1.2 or later, the peer's chain checked against the PEM certificates given, or against
// the system's trust store when there are none.
std::unique_ptr<boost::asio::ssl::context> makeClientTlsContext(const std::string& trustedCaPem);

// Sends the host name (SNI) and makes the handshake check the certificate against the host
// name or address; false when that cannot be set up.
bool expectPeerName(SSL* ssl, const std::string& host);

}  // namespace platform::http
