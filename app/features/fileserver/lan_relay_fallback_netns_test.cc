// Two devices of one account, each in a network namespace of its own, joined by a veth pair
// (their LAN) and each linked to a third namespace where the relay host's stand-in listens.
// The first pass goes through the relay and learns the other device's LAN address; the next
// goes over the LAN; with the LAN link down, the pass after that falls back to the relay. The
// devices run on virtual time and sync only when the test tells them to.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/worker_pool.h"
#include "app/core/storage/routing_repository.h"
#include "app/features/fileserver/file_server_controller.h"
#include "app/features/fileserver/netns_child.h"
#include "app/features/fileserver/sync_test_support.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "tests/support/fake_relay_host.h"
#include "ui/loop/future.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using netns_testing::Child;
using netns_testing::forkIntoNetns;
using netns_testing::inNamespaceOf;
using sync_testing::contentOf;
using sync_testing::put;

constexpr int kPort = 18080;
// A benchmarking range, not a private one: the devices never publish their relay links as
// LAN addresses.
constexpr const char* kRelayAddress = "198.18.0.1";
constexpr int kRelayPort = 8443;

void writeLine(int fd, const std::string& line) {
  auto text = line + "\n";
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("pipe closed");
  }
}

// One line, or the empty text when none came within the limit.
std::string readLine(int fd, std::chrono::milliseconds limit) {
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
T run(ui::Loop& loop, ui::Task<T> task, std::chrono::milliseconds limit = 30s) {
  auto done = ui::start(std::move(task));
  if (!loop.runUntil([&] { return done.isCompleted(); }, limit)) {
    throw std::runtime_error("a step did not end");
  }
  return done.await_resume();
}

// The relay host's stand-in, in the child of the third namespace, until the test closes its
// pipe.
int serveRelay(int in, int out) {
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
// and direct contacts.
int serveDevice(const fs::path& base, const std::string& device, int in, int out) {
  ui::Loop loop(ui::LoopClock::virtualTime);
  fs::create_directories(base / "support");
  platform::SettingsStore store(base / "settings.json");
  platform::FakeSecretStore secrets;
  RoutingRepository repo(store, secrets);
  FileHashCache hashes(base / "support", WorkerPool::shared().offLoop());
  FileServerController::Services services{store, repo, repo.getOrCreateClientId()};
  services.hashes = &hashes;
  services.supportDir = base / "support";
  services.relayTransport = {test_support::testCa().certificatePem()};
  services.defaultRelay = std::string(kRelayAddress) + ":" + std::to_string(kRelayPort);
  FileServerController controller(std::move(services));
  auto onRelay = [&] {
    auto* agent = controller.agent();
    return agent && agent->hasSocket() && !agent->attemptUnderWay();
  };
  // The loop runs between commands too: the device answers the other's requests meanwhile.
  auto commandWaiting = [in] {
    pollfd ready{in, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1;
  };
  for (std::string command;
       loop.runUntil(commandWaiting, 120s) && !(command = readLine(in, 1s)).empty();) {
    try {
      if (command == "start") {
        run(loop, controller.setPort(kPort));
        run(loop, controller.setRoot((base / "root").string()));
        run(loop, controller.setAccount("alice@example.org", "sharedsecret1", device, device, ""));
        run(loop, controller.setRemoteEnabled(true));
        run(loop, controller.start());
        if (!controller.state().running) {
          writeLine(out, "error " + controller.state().error.value_or("not running"));
        } else {
          writeLine(out, loop.runUntil(onRelay, 20s) ? "ok" : "error not on the relay");
        }
      } else if (command == "scan") {
        run(loop, controller.index()->scan());
        writeLine(out, "ok");
      } else if (command == "pass") {
        run(loop, controller.syncWithDevices({"d1", "d2"}, true));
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

// Every file under the folder with its content.
std::map<std::string, std::string> filesUnder(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = contentOf(entry.path());
    }
  }
  return files;
}

class LanRelayFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
    // Made before the children, so that all of them trust and use one CA.
    test_support::testCa();
    base_ = fs::temp_directory_path() / ("lan-relay-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    for (const auto* device : {"d1", "d2"}) fs::create_directories(base_ / device / "root");
    relay_ = forkIntoNetns(serveRelay);
    one_ = forkIntoNetns([&](int in, int out) { return serveDevice(base_ / "d1", "d1", in, out); });
    two_ = forkIntoNetns([&](int in, int out) { return serveDevice(base_ / "d2", "d2", in, out); });
    if (relay_.pid <= 0 || one_.pid <= 0 || two_.pid <= 0) {
      GTEST_SKIP() << "network namespaces unavailable";
    }
    if (!linkUp()) GTEST_SKIP() << "could not join the namespaces with veth pairs";
    char word = 0;
    ASSERT_EQ(::write(relay_.toChild, "g", 1), 1);
    ASSERT_EQ(::read(relay_.fromChild, &word, 1), 1);
    ASSERT_EQ(word, 's') << "the relay did not start";
  }

  void TearDown() override {
    for (auto* child : {&one_, &two_, &relay_}) netns_testing::kill(*child);
    if (!base_.empty()) fs::remove_all(base_);
  }

  bool linkUp() {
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

  // Both ends, so that neither side keeps a route into a link without carrier.
  void lanDown() {
    ASSERT_TRUE(inNamespaceOf(one_.pid, "ip link set sdlan1 down"));
    ASSERT_TRUE(inNamespaceOf(two_.pid, "ip link set sdlan2 down"));
  }

  std::string ask(Child& device, const std::string& command) {
    writeLine(device.toChild, command);
    return readLine(device.fromChild, 90s);
  }

  fs::path root(const char* device) const { return base_ / device / "root"; }

  // A file on each device, in both indexes before either syncs.
  void changeBoth(const std::string& name, const std::string& how) {
    put(root("d1") / (name + "1.txt"), how + " from d1");
    put(root("d2") / (name + "2.txt"), how + " from d2");
    EXPECT_EQ(ask(one_, "scan"), "ok");
    EXPECT_EQ(ask(two_, "scan"), "ok");
  }

  fs::path base_;
  Child relay_, one_, two_;
};

TEST_F(LanRelayFallbackTest, WithTheLanLinkDownTheNextPassGoesThroughTheRelay) {
  put(root("d1") / "one.txt", "from d1");
  put(root("d2") / "two.txt", "from d2");
  ASSERT_EQ(ask(one_, "start"), "ok");
  ASSERT_EQ(ask(two_, "start"), "ok");

  // Nothing is known of the other device's addresses yet: the relay is the only way, and its
  // index answers name the LAN address.
  EXPECT_EQ(ask(one_, "pass"), "SyncInfoKind.done 1 0 0");
  EXPECT_EQ(ask(two_, "pass"), "SyncInfoKind.done 1 0 0");
  EXPECT_EQ(contentOf(root("d1") / "two.txt"), "from d2");
  EXPECT_EQ(contentOf(root("d2") / "one.txt"), "from d1");

  changeBoth("lan", "over the LAN");
  EXPECT_EQ(ask(one_, "pass"), "SyncInfoKind.done 1 1 1");
  EXPECT_EQ(ask(two_, "pass"), "SyncInfoKind.done 1 1 1");
  EXPECT_EQ(contentOf(root("d1") / "lan2.txt"), "over the LAN from d2");
  EXPECT_EQ(contentOf(root("d2") / "lan1.txt"), "over the LAN from d1");

  lanDown();
  changeBoth("relay", "through the relay");
  EXPECT_EQ(ask(one_, "pass"), "SyncInfoKind.done 1 0 0");
  EXPECT_EQ(ask(two_, "pass"), "SyncInfoKind.done 1 0 0");
  EXPECT_EQ(contentOf(root("d1") / "relay2.txt"), "through the relay from d2");
  EXPECT_EQ(contentOf(root("d2") / "relay1.txt"), "through the relay from d1");
  EXPECT_EQ(filesUnder(root("d1")), filesUnder(root("d2")));
}

}  // namespace
}  // namespace app
