/*
 * Reads off the variable-length address and the two port bytes, so that the next read on the
 * connection starts at the tunnelled data.
 */
#include "app/core/routing/socks5_reply.h"

namespace app {

ui::Task<void> skipSocks5BoundAddress(platform::net::TcpConnection& connection,
                                      std::uint8_t addressType) {
  if (addressType == 1) {
    co_await connection.read(4);
  } else if (addressType == 4) {
    co_await connection.read(16);
  } else if (addressType == 3) {
    // Type 3 is a name led by its length in one byte.
    platform::net::Bytes length = co_await connection.read(1);
    if (length[0] > 0) co_await connection.read(length[0]);
  }
  co_await connection.read(2);
}

}  // namespace app
