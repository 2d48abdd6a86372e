#pragma once

// The search of the machine's own local networks for the file servers of devices a sync pass
// could not reach: each target is asked for its passport, the slot address it answers for.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/loop/task.h"

namespace app {

class LanPeerDiscovery {
 public:
  using PassportOf = std::function<ui::Task<std::optional<std::string>>(std::string target)>;

  static constexpr std::size_t mostTargets = 900;

  LanPeerDiscovery(PassportOf passportOf, int concurrency)
      : passportOf_(std::move(passportOf)), concurrency_(concurrency) {}

  // "a.b.c.n:port" for every port, every /24 network of the hosts and every other host
  // number of it, at most 900.
  static std::vector<std::string> targetsFor(const std::vector<std::string>& hosts,
                                             const std::vector<int>& ports);
  // Wanted passport → the target that first answered it.
  ui::Task<std::map<std::string, std::string>> find(std::vector<std::string> targets,
                                                    std::set<std::string> wanted);

 private:
  struct Search;
  ui::Task<void> worker(Search& search);

  PassportOf passportOf_;
  int concurrency_;
};

struct ProbeCredentials {
  std::string username;
  std::string password;
};

// The passport a server at the target answers a probe with. The server answers only a caller
// with the slot's credentials; they go only to a target that answered first, without them,
// as a file server of this system does.
ui::Task<std::optional<std::string>> probeLanPassport(std::string target, std::string remoteToken,
                                                      ProbeCredentials credentials);

}  // namespace app
