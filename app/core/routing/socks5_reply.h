#pragma once

// The part of a SOCKS5 CONNECT reply that follows its first four bytes.

#include <cstdint>

#include "platform/net/tcp.h"
#include "ui/loop/task.h"

namespace app {

// Reads and drops the bound address (its form given by the address type) and the port.
ui::Task<void> skipSocks5BoundAddress(platform::net::TcpConnection& connection,
                                      std::uint8_t addressType);

}  // namespace app
