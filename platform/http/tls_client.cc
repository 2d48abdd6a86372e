/*
 * Sets up both halves of checking a TLS server: the context fixes the lowest version and the
 * trusted roots, and expectPeerName() adds the expected name to a single connection. It must run
 * before the handshake, as the context by itself checks only the chain.
 */
#include "platform/http/tls_client.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address.hpp>

namespace platform::http {

namespace asio = boost::asio;
namespace ssl = asio::ssl;

std::unique_ptr<ssl::context> makeClientTlsContext(const std::string& trustedCaPem) {
  auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  context->set_verify_mode(ssl::verify_peer);
  if (trustedCaPem.empty()) {
    context->set_default_verify_paths();
  } else {
    context->add_certificate_authority(asio::buffer(trustedCaPem));
  }
  return context;
}

bool expectPeerName(SSL* ssl, const std::string& host) {
  boost::system::error_code notAnAddress;
  asio::ip::make_address(host, notAnAddress);
  return notAnAddress ? SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 &&
                            SSL_set1_host(ssl, host.c_str()) == 1
                      : X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
}

}  // namespace platform::http
