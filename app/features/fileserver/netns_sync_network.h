#pragma once

// Two devices of one account, each in a network namespace of its own, joined by a veth pair
// (their LAN) and each linked to a third namespace where the relay host's stand-in listens.
// Each device is a child process with a file server controller that serves its folder and
// syncs when told to; for namespace tests and benchmarks, run as root.

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/worker_pool.h"
#include "app/core/storage/routing_repository.h"
#include "app/features/fileserver/file_server_controller.h"
#include "app/features/fileserver/netns_child.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "tests/support/fake_relay_host.h"
#include "ui/loop/future.h"

namespace netns_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kDevicePort = 18080;
// A benchmarking range, not a private one: the devices never publish their relay links as
// LAN addresses.
constexpr const char* kRelayAddress = "198.18.0.1";
constexpr int kRelayPort = 8443;

inline void writeLine(int fd, const std::string& line) {
  auto text = line + "\n";
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("pipe closed");
  }
}

// One line, or the empty text when none came within the limit.
inline std::string readLine(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (char c = 0;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1 ||
        ::read(fd, &c, 1) != 1) {
      return {};
    }
    if (c == '\n') return line;
    line += c;
  }
}

template <class T>
T runOn(ui::Loop& loop, ui::Task<T> task, std::chrono::milliseconds limit) {
  auto done = ui::start(std::move(task));
  if (!loop.runUntil([&] { return done.isCompleted(); }, limit)) {
    throw std::runtime_error("a step did not end");
  }
  return done.await_resume();
}

// A file server controller with settings, secrets and a hash cache of its own under the
// folder; it reaches the relay named, when one is, through the test CA.
struct DeviceController {
  DeviceController(const fs::path& base, const std::string& relay)
      : store((fs::create_directories(base / "support"), base / "settings.json")),
        repo(store, secrets),
        hashes(base / "support", app::WorkerPool::shared().offLoop()),
        controller(services(base, relay)) {}

  app::FileServerController::Services services(const fs::path& base, const std::string& relay) {
    app::FileServerController::Services services{store, repo, repo.getOrCreateClientId()};
    services.hashes = &hashes;
    services.supportDir = base / "support";
    if (!relay.empty()) {
      services.relayTransport = {test_support::testCa().certificatePem()};
      services.defaultRelay = relay;
    }
    return services;
  }

  platform::SettingsStore store;
  platform::FakeSecretStore secrets;
  app::RoutingRepository repo;
  app::FileHashCache hashes;
  app::FileServerController controller;
};

// The relay host's stand-in, in the child of the third namespace, until its pipe closes.
inline int serveRelay(int in, int out) {
  char word = 0;
  if (::read(in, &word, 1) != 1 || word != 'g') return 3;
  test_support::FakeRelayHost relay(test_support::testCa().issue({}, {kRelayAddress}),
                                    kRelayAddress, kRelayPort);
  if (::write(out, "s", 1) != 1) return 3;
  while (::read(in, &word, 1) == 1) {
  }
  return 0;
}

// One device in its child: answers "start" with "ok" once it serves and its agent is on the
// relay, "scan" with "ok" once its index holds what is on disk (what its folder watch does
// after the debounce), and "pass" with the outcome of a forced pass: kind, peers, LAN contacts
// and direct contacts. Its loop runs between commands too, so that it answers the other device.
inline int serveDevice(const fs::path& base, const fs::path& root, const std::string& name,
                       ui::LoopClock clock, std::chrono::milliseconds stepLimit, int in, int out) {
  ui::Loop loop(clock);
  DeviceController device(base, std::string(kRelayAddress) + ":" + std::to_string(kRelayPort));
  auto& controller = device.controller;
  auto onRelay = [&] {
    auto* agent = controller.agent();
    return agent && agent->hasSocket() && !agent->attemptUnderWay();
  };
  auto commandWaiting = [in] {
    pollfd ready{in, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1;
  };
  auto run = [&](auto task) { return runOn(loop, std::move(task), stepLimit); };
  for (std::string command;
       loop.runUntil(commandWaiting, 24h) && !(command = readLine(in, 1s)).empty();) {
    try {
      if (command == "start") {
        run(controller.setPort(kDevicePort));
        run(controller.setRoot(root.string()));
        run(controller.setAccount("alice@example.org", "sharedsecret1", name, name, ""));
        run(controller.setRemoteEnabled(true));
        run(controller.start());
        if (!controller.state().running) {
          writeLine(out, "error " + controller.state().error.value_or("not running"));
        } else {
          writeLine(out, loop.runUntil(onRelay, 20s) ? "ok" : "error not on the relay");
        }
      } else if (command == "scan") {
        run(controller.index()->scan());
        writeLine(out, "ok");
      } else if (command == "pass") {
        run(controller.syncWithDevices({"d1", "d2"}, true));
        const auto& info = controller.state().syncInfo;
        std::ostringstream outcome;
        outcome << toString(info.kind) << " " << info.peers << " " << info.directLan << " "
                << info.directContacts;
        writeLine(out, outcome.str());
      }
    } catch (const std::exception& e) {
      writeLine(out, std::string("error ") + e.what());
    }
  }
  return 0;
}

class SyncNetwork {
 public:
  struct DeviceSetup {
    fs::path base;
    fs::path root;
  };

  // The CA is made before the children, so that all of them trust and use one.
  SyncNetwork() { test_support::testCa(); }
  ~SyncNetwork() { stop(); }
  SyncNetwork(const SyncNetwork&) = delete;
  SyncNetwork& operator=(const SyncNetwork&) = delete;

  // The children, linked, with the relay serving; the devices wait for "start". Gives what
  // went wrong, or the empty text.
  std::string start(const DeviceSetup& d1, const DeviceSetup& d2, ui::LoopClock clock,
                    std::chrono::milliseconds stepLimit) {
    relay_ = forkIntoNetns(serveRelay);
    for (auto [child, setup, name] : {std::tuple{&one_, &d1, "d1"}, std::tuple{&two_, &d2, "d2"}}) {
      *child = forkIntoNetns([&, setup, name](int in, int out) {
        return serveDevice(setup->base, setup->root, name, clock, stepLimit, in, out);
      });
    }
    if (relay_.pid <= 0 || one_.pid <= 0 || two_.pid <= 0) return "network namespaces unavailable";
    if (!link()) return "could not join the namespaces with veth pairs";
    char word = 0;
    if (::write(relay_.toChild, "g", 1) != 1 || ::read(relay_.fromChild, &word, 1) != 1 ||
        word != 's') {
      return "the relay did not start";
    }
    return {};
  }

  // Ends the children, so that nothing writes into their folders any more.
  void stop() {
    for (auto* child : {&one_, &two_, &relay_}) kill(*child);
  }

  // Both ends, so that neither side keeps a route into a link without carrier.
  bool lanDown() {
    return inNamespaceOf(one_.pid, "ip link set sdlan1 down") &&
           inNamespaceOf(two_.pid, "ip link set sdlan2 down");
  }

  // The device's answer to the command, or the empty text when none came in time.
  std::string ask(Child& device, const std::string& command,
                  std::chrono::milliseconds limit = 90s) {
    writeLine(device.toChild, command);
    return readLine(device.fromChild, limit);
  }

  Child& one() { return one_; }
  Child& two() { return two_; }

 private:
  bool link() {
    auto pid = [](const Child& c) { return std::to_string(c.pid); };
    const std::string relayHost = std::string(kRelayAddress) + "/32";
    bool ok = inNamespaceOf(relay_.pid, "ip link set lo up") &&
              inNamespaceOf(relay_.pid, "ip addr add " + relayHost + " dev lo") &&
              inNamespaceOf(one_.pid,
                            "ip link add sdlan1 type veth peer name sdlan2 netns " + pid(two_)) &&
              inNamespaceOf(one_.pid, "ip addr add 10.77.0.1/24 dev sdlan1") &&
              inNamespaceOf(two_.pid, "ip addr add 10.77.0.2/24 dev sdlan2");
    for (const auto& [device, n] : {std::pair{&one_, 1}, std::pair{&two_, 2}}) {
      const auto side = std::to_string(n);
      const auto net = "198.18." + side + ".";
      ok = ok &&
           inNamespaceOf(relay_.pid, "ip link add sdrelay" + side + " type veth peer name sdup" +
                                         side + " netns " + pid(*device)) &&
           inNamespaceOf(relay_.pid, "ip addr add " + net + "1/24 dev sdrelay" + side) &&
           inNamespaceOf(relay_.pid, "ip link set sdrelay" + side + " up") &&
           inNamespaceOf(device->pid, "ip link set lo up") &&
           inNamespaceOf(device->pid, "ip link set sdlan" + side + " up") &&
           inNamespaceOf(device->pid, "ip addr add " + net + "2/24 dev sdup" + side) &&
           inNamespaceOf(device->pid, "ip link set sdup" + side + " up") &&
           inNamespaceOf(device->pid, "ip route add " + relayHost + " via " + net + "1");
    }
    return ok;
  }

  Child relay_, one_, two_;
};

}  // namespace netns_testing
