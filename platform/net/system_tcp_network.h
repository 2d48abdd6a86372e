#pragma once

#include "platform/net/tcp.h"

namespace platform::net {

// Real sockets on the loop's io_context.
class SystemTcpNetwork : public TcpNetwork {
 public:
  ui::Task<std::unique_ptr<TcpConnection>> connect(std::string host, std::uint16_t port,
                                                   ui::Duration limit) override;
  Stopwatch startStopwatch() override;
};

}  // namespace platform::net
