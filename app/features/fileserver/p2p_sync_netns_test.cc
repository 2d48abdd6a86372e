// Two devices of one account, each in a network namespace of its own, joined by a veth pair on
// which the firewall lets no TCP reach the file servers: only the relay's stand-in (in the
// first device's namespace) and UDP for ICE pass. The devices meet over a WebRTC data channel
// signalled through the relay and sync both ways over it; with UDP closed too, the session
// never comes up and the passes go through the relay instead.

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/worker_pool.h"
#include "app/core/storage/routing_repository.h"
#include "app/features/fileserver/file_server_controller.h"
#include "app/features/fileserver/gst_leak_suppressions.h"
#include "app/features/fileserver/netns_sync_network.h"
#include "app/features/fileserver/peer_candidate_store.h"
#include "app/features/fileserver/sync_test_support.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "tests/support/fake_relay_host.h"
#include "ui/loop/future.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using netns_testing::forkIntoNetns;
using netns_testing::inNamespaceOf;
using netns_testing::joinByVeth;
using netns_testing::linksRunning;
using netns_testing::runTogether;
using sync_testing::contentOf;
using sync_testing::put;

constexpr int kRelayPort = 18443;
constexpr const char* kRelayAddress = "10.77.0.1:18443";

template <class T>
T run(ui::Loop& loop, ui::Task<T> task, std::chrono::milliseconds limit = 60s) {
  return netns_testing::runOn(loop, std::move(task), limit);
}

// A few MiB that both sides can tell apart from anything else.
std::string bigContent() {
  std::string bytes(3 * 1024 * 1024 + 4321, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

bool readable(int fd) {
  pollfd one{fd, POLLIN, 0};
  return ::poll(&one, 1, 0) > 0;
}

struct Plan {
  std::string device;
  std::string other;
  bool hostsRelay = false;
  bool bridgeExpected = false;
};

bool hasBridge(FileServerController& controller, const std::string& other) {
  for (const auto& candidate : controller.peerCandidates().candidatesFor(other, {})) {
    if (candidate.route == PeerRoute::bridge) return true;
  }
  return false;
}

// One device, in its child: serves, syncs until the other's files are here, says so, and
// keeps serving until the parent lets it go. The exit code tells how it went.
int runDevice(const fs::path& base, const Plan& plan, int toParent, int fromParent) {
  ui::Loop loop(ui::LoopClock::real);
  // Wakes the loop now and then, so that waits notice the parent's word.
  auto ticking = ui::Timer::periodic(50ms, [] {});
  std::optional<test_support::FakeRelayHost> relay;
  if (plan.hostsRelay) {
    relay.emplace(test_support::testCa().issue({}, {"10.77.0.1"}), "10.77.0.1", kRelayPort);
  }
  auto root = base / "root";
  fs::create_directories(root);
  fs::create_directories(base / "support");
  platform::SettingsStore store(base / "settings.json");
  platform::FakeSecretStore secrets;
  RoutingRepository repo(store, secrets);
  FileHashCache hashes(base / "support", WorkerPool::shared().offLoop());
  FileServerController::Services services{store, repo, repo.getOrCreateClientId()};
  services.bindAddress = "127.0.0.1";
  services.hashes = &hashes;
  services.supportDir = base / "support";
  services.relayTransport = {test_support::testCa().certificatePem()};
  services.defaultRelay = kRelayAddress;
  services.systemLocale = [] { return std::string("en_US.UTF-8"); };
  services.note = [&](const std::string& line) {
    std::cerr << plan.device << ": " << line << "\n";
  };
  FileServerController controller(std::move(services));
  int outcome = 0;
  try {
    run(loop, controller.setPort(18080));
    run(loop, controller.setRoot(root.string()));
    run(loop,
        controller.setAccount("alice@example.org", "sharedsecret1", plan.device, plan.device, ""));
    run(loop, controller.setRemoteEnabled(true));
    run(loop, controller.start());
    if (!controller.state().running) return 2;
    if (!loop.runUntil([&] { return controller.agent() && controller.agent()->hasSocket(); },
                       30s)) {
      std::cerr << plan.device << ": never reached the relay\n";
      return 3;
    }
    auto pass = [&] { run(loop, controller.syncWithDevices({"d1", "d2"}, true)); };
    if (plan.bridgeExpected) {
      const auto deadline = std::chrono::steady_clock::now() + 40s;
      while (!hasBridge(controller, plan.other)) {
        if (std::chrono::steady_clock::now() > deadline) return 4;
        pass();
        loop.runUntil([] { return false; }, 300ms);
      }
    }
    put(root / (plan.device + ".txt"), "from " + plan.device);
    if (plan.device == "d1") put(root / "big.bin", bigContent());
    run(loop, controller.index()->scan());
    const auto theirs = root / (plan.other + ".txt");
    const auto big = root / "big.bin";
    bool overBridge = false;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    for (;;) {
      if (std::chrono::steady_clock::now() > deadline) return 5;
      pass();
      overBridge = overBridge || controller.state().syncInfo.directBridge > 0;
      if (fs::exists(theirs) && fs::exists(big)) break;
      loop.runUntil([] { return false; }, 300ms);
    }
    if (contentOf(theirs) != "from " + plan.other || contentOf(big) != bigContent()) return 6;
    if (overBridge != plan.bridgeExpected || hasBridge(controller, plan.other) != overBridge) {
      std::cerr << plan.device << ": bridge used " << overBridge << "\n";
      return 7;
    }
  } catch (const std::exception& e) {
    std::cerr << plan.device << ": " << e.what() << "\n";
    outcome = 8;
  }
  char word = outcome == 0 ? 'd' : 'f';
  (void)::write(toParent, &word, 1);
  loop.runUntil([&] { return readable(fromParent); }, 120s);
  ticking.cancel();
  return outcome;
}

class P2pSyncAcrossNamespaces : public ::testing::TestWithParam<bool> {};

TEST_P(P2pSyncAcrossNamespaces, FoldersSyncBothWays) {
  const bool udpOpen = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
  auto base = fs::temp_directory_path() / ("p2p-sync-" + std::to_string(::getpid()));
  fs::remove_all(base);
  // A child that ended early must not take the test down with it.
  std::signal(SIGPIPE, SIG_IGN);
  // Made before the children part, so that both trust the same authority.
  (void)test_support::testCa();
  auto device = [&](Plan plan) {
    plan.bridgeExpected = udpOpen;
    auto folder = base / plan.device;
    return forkIntoNetns([folder, plan](int fromParent, int toParent) {
      char word = 0;
      if (::read(fromParent, &word, 1) != 1 || word != 'g') return 3;
      return runDevice(folder, plan, toParent, fromParent);
    });
  };
  auto one = device({"d1", "d2", true});
  auto two = device({"d2", "d1", false});
  auto stop = [&] {
    for (auto* child : {&one, &two}) netns_testing::kill(*child);
    fs::remove_all(base);
  };
  if (one.pid <= 0 || two.pid <= 0) {
    stop();
    GTEST_SKIP() << "network namespaces unavailable";
  }
  if (!joinByVeth(one, two, "sdp2p") || !linksRunning(one) || !linksRunning(two)) {
    stop();
    GTEST_SKIP() << "could not join the namespaces with a veth pair";
  }
  // On the link only the relay's port passes over TCP, and UDP for ICE when open: the file
  // servers' ports and ICE over TCP are refused.
  for (auto* child : {&one, &two}) {
    std::vector<std::string> rules = {
        "-i lo -j ACCEPT",
        "-m conntrack --ctstate ESTABLISHED,RELATED -j ACCEPT",
        "-p tcp --dport " + std::to_string(kRelayPort) + " -j ACCEPT",
    };
    if (udpOpen) rules.push_back("-p udp -j ACCEPT");
    rules.push_back("-p tcp -j REJECT --reject-with tcp-reset");
    rules.push_back("-j DROP");
    for (const auto& rule : rules) {
      if (!inNamespaceOf(child->pid, "iptables -A INPUT " + rule)) {
        stop();
        GTEST_SKIP() << "iptables refused: " << rule;
      }
    }
  }
  // Each says when its folder is whole, and serves on until both are.
  auto [first, second] = runTogether(one, two, 'q');
  EXPECT_EQ(first, 0) << "d1";
  EXPECT_EQ(second, 0) << "d2";
  stop();
}

INSTANTIATE_TEST_SUITE_P(UdpOpenOrClosed, P2pSyncAcrossNamespaces, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? std::string("OverTheDataChannel")
                                             : std::string("ThroughTheRelayWithoutUdp");
                         });

}  // namespace
}  // namespace app
