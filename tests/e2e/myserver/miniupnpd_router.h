#pragma once

// miniupnpd as the home router: it runs in a network namespace of its own, joined to the test's
// private namespace by a veth pair (lan0 here, rlan0 there), with its WAN side on a veth pair of
// its own. Root in the private namespaces only (privateNetworkError).

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

class MiniupnpdRouter {
 public:
  static constexpr const char* kRouterLan = "10.77.0.1";
  static constexpr const char* kOwnLan = "10.77.0.2";
  static constexpr const char* kRouterWan = "11.22.33.44";

  // Its files go into `dir`; it maps only the external and internal ports in `ports`
  // ("1024-65535"), as many routers refuse the low ones.
  MiniupnpdRouter(std::filesystem::path dir, std::string ports);
  // Stops the router and ends its namespace.
  ~MiniupnpdRouter();
  MiniupnpdRouter(const MiniupnpdRouter&) = delete;
  MiniupnpdRouter& operator=(const MiniupnpdRouter&) = delete;

  // Builds the network and starts the router; "" when it listens, else why a test must skip.
  // Other failures are the test's.
  std::string setUp();
  // The router goes away; its network stays.
  void stop();

  // The router's forwarding rules ("-A MINIUPNPD …").
  std::vector<std::string> forwardRules();
  std::string leases() const;

 private:
  void start();
  std::string inRouter(std::vector<std::string> argv);
  std::string leaseFile() const;

  std::filesystem::path dir_;
  std::string ports_;
  pid_t namespace_ = -1;
  pid_t miniupnpd_ = -1;
};
