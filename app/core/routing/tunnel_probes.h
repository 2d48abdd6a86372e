#pragma once

// Checks through the local SOCKS inbounds of the running tunnel engine: does the tunnel carry
// an HTTP request, can it reach the Telegram data centres, would an alternative server work.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/tcp.h"
#include "ui/loop/task.h"

namespace app {

// Where the probes go. Tests put loopback peers in place of the public services.
struct TunnelProbeTargets {
  std::string checkHost = "connectivitycheck.gstatic.com";
  std::uint16_t checkPort = 80;
  std::vector<std::string> telegramAddresses = {"149.154.167.50", "149.154.175.50",
                                                "91.108.56.130"};
  std::uint16_t telegramPort = 443;
  std::uint16_t probePort = 10809;
  // The inbound of alternative i listens on this plus i.
  std::uint16_t firstAltPort = 10810;
};

class TunnelProbes {
 public:
  explicit TunnelProbes(platform::net::TcpNetwork& network, TunnelProbeTargets targets = {})
      : network_(network), targets_(std::move(targets)) {}

  // True also when no engine listens on the probe port.
  ui::Task<bool> probeTunnelAlive();
  ui::Task<bool> probeTelegramViaTunnel();
  ui::Task<bool> probeTelegramViaTunnel(std::uint16_t port);
  // False when no engine listens on the alternative's port.
  ui::Task<bool> probeAltCandidateWorks(int index);

  ui::Task<bool> probe204ThroughSocks(std::uint16_t port, bool whenUnreachable);
  // The caller closes the connection.
  ui::Task<bool> socks5Connect(std::shared_ptr<platform::net::TcpConnection> connection,
                               std::string ipv4);

 private:
  ui::Task<std::shared_ptr<platform::net::TcpConnection>> openLocal(std::uint16_t port);
  ui::Task<bool> exchange204(platform::net::TcpConnection& connection);

  platform::net::TcpNetwork& network_;
  TunnelProbeTargets targets_;
};

}  // namespace app
