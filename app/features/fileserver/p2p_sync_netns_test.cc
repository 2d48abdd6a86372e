// Two devices of one account, each in a network namespace of its own, joined by a veth pair on
// which the firewall lets no TCP reach the file servers: only the relay's stand-in (in the
// first device's namespace) and UDP for ICE pass. The devices meet over a WebRTC data channel
// signalled through the relay and sync both ways over it; with UDP closed too, the session
// never comes up and the passes go through the relay instead. A session that falls silent
// while a file streams over it ends that download within the time limits, and the next pass
// brings the file.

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

// Bytes that both sides can tell apart from anything else.
std::string bigContent(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}
constexpr std::size_t kBigSize = 3 * 1024 * 1024 + 4321;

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

// Lets virtual time run on by a second for every 50 ms of real time in which `done` does not
// hold, up to `limit`: for waits that only a time limit can end.
bool pumpUntil(ui::Loop& loop, const std::function<bool()>& done, ui::Duration limit) {
  const auto end = loop.now() + limit;
  while (!loop.runUntil(done, 50ms) && loop.now() < end) loop.pump(1s);
  return done();
}

// One device in its child: a file server controller serving its folder, with the relay's
// stand-in beside it when it hosts that.
class ChildDevice {
 public:
  ChildDevice(const fs::path& base, Plan plan, ui::LoopClock clock)
      : plan_(std::move(plan)),
        root_(base / "root"),
        loop_(clock),
        store_((fs::create_directories(root_), fs::create_directories(base / "support"),
                base / "settings.json")),
        repo_(store_, secrets_),
        hashes_(base / "support", WorkerPool::shared().offLoop()) {
    if (plan_.hostsRelay) {
      relay_.emplace(test_support::testCa().issue({}, {"10.77.0.1"}), "10.77.0.1", kRelayPort);
    }
    FileServerController::Services services{store_, repo_, repo_.getOrCreateClientId()};
    services.bindAddress = "127.0.0.1";
    services.hashes = &hashes_;
    services.supportDir = base / "support";
    services.relayTransport = {test_support::testCa().certificatePem()};
    services.defaultRelay = kRelayAddress;
    services.systemLocale = [] { return std::string("en_US.UTF-8"); };
    services.note = [device = plan_.device](const std::string& line) {
      std::cerr << device << ": " << line << "\n";
    };
    controller_.emplace(std::move(services));
  }

  // Serving, with the agent on the relay: 0, else the exit code that tells why not.
  int start() {
    run(controller_->setPort(18080));
    run(controller_->setRoot(root_.string()));
    run(controller_->setAccount("alice@example.org", "sharedsecret1", plan_.device, plan_.device,
                                ""));
    run(controller_->setRemoteEnabled(true));
    run(controller_->start());
    if (!controller_->state().running) return 2;
    if (!pumpUntil(
            loop_, [&] { return controller_->agent() && controller_->agent()->hasSocket(); },
            30s)) {
      std::cerr << plan_.device << ": never reached the relay\n";
      return 3;
    }
    return 0;
  }

  ui::Task<void> pass() { return controller_->syncWithDevices({"d1", "d2"}, true); }
  void passNow() { run(pass()); }

  bool hasBridge() {
    for (const auto& candidate : controller_->peerCandidates().candidatesFor(plan_.other, {})) {
      if (candidate.route == PeerRoute::bridge) return true;
    }
    return false;
  }

  // Passes until the other device is reached over a bridge, at most 40 s.
  bool bridge() {
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (!hasBridge()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      passNow();
      loop_.runUntil([] { return false; }, 300ms);
    }
    return true;
  }

  void putAndScan(const std::string& name, const std::string& content) {
    put(root_ / name, content);
    run(controller_->index()->scan());
  }

  // The parent's next word, or 0 when none came within the limit.
  char hear(int fromParent, std::chrono::milliseconds limit = 120s) {
    char word = 0;
    if (!loop_.runUntil([&] { return readable(fromParent); }, limit)) return 0;
    return ::read(fromParent, &word, 1) == 1 ? word : 0;
  }

  template <class T>
  T run(ui::Task<T> task) {
    return netns_testing::runOn(loop_, std::move(task), 60s);
  }

  const Plan& plan() const { return plan_; }
  const fs::path& root() const { return root_; }
  ui::Loop& loop() { return loop_; }
  FileServerController& controller() { return *controller_; }

 private:
  Plan plan_;
  fs::path root_;
  ui::Loop loop_;
  std::optional<test_support::FakeRelayHost> relay_;
  platform::SettingsStore store_;
  platform::FakeSecretStore secrets_;
  RoutingRepository repo_;
  FileHashCache hashes_;
  std::optional<FileServerController> controller_;
};

// Serves, syncs until the other's files are here, says so, and keeps serving until the parent
// lets it go. The exit code tells how it went.
int runDevice(const fs::path& base, const Plan& plan, int toParent, int fromParent) {
  ChildDevice device(base, plan, ui::LoopClock::real);
  // Wakes the loop now and then, so that waits notice the parent's word.
  auto ticking = ui::Timer::periodic(50ms, [] {});
  int outcome = 0;
  try {
    if (int failed = device.start()) return failed;
    if (plan.bridgeExpected && !device.bridge()) return 4;
    const auto& root = device.root();
    put(root / (plan.device + ".txt"), "from " + plan.device);
    if (plan.device == "d1") put(root / "big.bin", bigContent(kBigSize));
    device.run(device.controller().index()->scan());
    const auto theirs = root / (plan.other + ".txt");
    const auto big = root / "big.bin";
    bool overBridge = false;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    for (;;) {
      if (std::chrono::steady_clock::now() > deadline) return 5;
      device.passNow();
      overBridge = overBridge || device.controller().state().syncInfo.directBridge > 0;
      if (fs::exists(theirs) && fs::exists(big)) break;
      device.loop().runUntil([] { return false; }, 300ms);
    }
    if (contentOf(theirs) != "from " + plan.other || contentOf(big) != bigContent(kBigSize)) {
      return 6;
    }
    if (overBridge != plan.bridgeExpected || device.hasBridge() != overBridge) {
      std::cerr << plan.device << ": bridge used " << overBridge << "\n";
      return 7;
    }
  } catch (const std::exception& e) {
    std::cerr << plan.device << ": " << e.what() << "\n";
    outcome = 8;
  }
  char word = outcome == 0 ? 'd' : 'f';
  (void)::write(toParent, &word, 1);
  device.hear(fromParent);
  ticking.cancel();
  return outcome;
}

// On the link only the relay's port passes over TCP, and UDP for ICE when open: the file
// servers' ports and ICE over TCP are refused.
std::string fenceOff(const netns_testing::Child& child, bool udpOpen) {
  std::vector<std::string> rules = {
      "-i lo -j ACCEPT",
      "-m conntrack --ctstate ESTABLISHED,RELATED -j ACCEPT",
      "-p tcp --dport " + std::to_string(kRelayPort) + " -j ACCEPT",
  };
  if (udpOpen) rules.push_back("-p udp -j ACCEPT");
  rules.push_back("-p tcp -j REJECT --reject-with tcp-reset");
  rules.push_back("-j DROP");
  for (const auto& rule : rules) {
    if (!inNamespaceOf(child.pid, "iptables -A INPUT " + rule)) return "iptables refused: " + rule;
  }
  return {};
}

// Two devices in namespaces of their own, joined by a veth pair and fenced off as above, each
// running `body` in its child once the parent says "g".
class TwoNamespaces {
 public:
  using Body =
      std::function<int(const fs::path& base, const Plan& plan, int toParent, int fromParent)>;

  TwoNamespaces(const std::string& name, bool udpOpen, const Body& body)
      : base_(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(base_);
    // A child that ended early must not take the test down with it.
    std::signal(SIGPIPE, SIG_IGN);
    // Made before the children part, so that both trust the same authority.
    (void)test_support::testCa();
    auto device = [&](Plan plan) {
      plan.bridgeExpected = udpOpen;
      auto folder = base_ / plan.device;
      return forkIntoNetns([folder, plan, body](int fromParent, int toParent) {
        char word = 0;
        if (::read(fromParent, &word, 1) != 1 || word != 'g') return 3;
        return body(folder, plan, toParent, fromParent);
      });
    };
    one_ = device({"d1", "d2", true});
    two_ = device({"d2", "d1", false});
    if (one_.pid <= 0 || two_.pid <= 0) {
      skip_ = "network namespaces unavailable";
    } else if (!joinByVeth(one_, two_, "sdp2p") || !linksRunning(one_) || !linksRunning(two_)) {
      skip_ = "could not join the namespaces with a veth pair";
    } else {
      for (auto* child : {&one_, &two_}) {
        if (skip_.empty()) skip_ = fenceOff(*child, udpOpen);
      }
    }
  }
  ~TwoNamespaces() {
    for (auto* child : {&one_, &two_}) netns_testing::kill(*child);
    fs::remove_all(base_);
  }

  // Why the namespaces could not be made, or the empty text.
  const std::string& skip() const { return skip_; }
  netns_testing::Child& one() { return one_; }
  netns_testing::Child& two() { return two_; }
  const fs::path& base() const { return base_; }

 private:
  fs::path base_;
  netns_testing::Child one_, two_;
  std::string skip_;
};

class P2pSyncAcrossNamespaces : public ::testing::TestWithParam<bool> {};

TEST_P(P2pSyncAcrossNamespaces, FoldersSyncBothWays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
  TwoNamespaces network("p2p-sync", GetParam(), runDevice);
  if (!network.skip().empty()) GTEST_SKIP() << network.skip();
  // Each says when its folder is whole, and serves on until both are.
  auto [first, second] = runTogether(network.one(), network.two(), 'q');
  EXPECT_EQ(first, 0) << "d1";
  EXPECT_EQ(second, 0) << "d2";
}

INSTANTIATE_TEST_SUITE_P(UdpOpenOrClosed, P2pSyncAcrossNamespaces, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? std::string("OverTheDataChannel")
                                             : std::string("ThroughTheRelayWithoutUdp");
                         });

// A session dropped while a file streams over it: the first device offers a file large enough
// to be cut mid-way; the second, on virtual time, starts downloading it over the bridge and
// then drops every UDP packet that reaches it, so that the channel falls silent without a word.
constexpr std::size_t kDroppedSize = 24 * 1024 * 1024;
// Early, so that the cut comes before anything else could end the transfer.
constexpr std::uintmax_t kCutAt = 1024 * 1024;

void say(int fd, char word) { (void)::write(fd, &word, 1); }

char hearFrom(const netns_testing::Child& child) {
  char word = 0;
  return ::read(child.fromChild, &word, 1) == 1 ? word : 0;
}

// What lies in the folder as unfinished downloads.
std::uintmax_t partialBytes(const fs::path& root) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path().extension() == ".part") bytes += entry.file_size();
  }
  return bytes;
}

int offerTheFile(ChildDevice& device, int toParent, int fromParent) {
  if (int failed = device.start()) return failed;
  if (!device.bridge()) return 4;
  say(toParent, 'b');
  if (device.hear(fromParent) != 'p') return 5;
  device.putAndScan("big.bin", bigContent(kDroppedSize));
  say(toParent, 'r');
  return device.hear(fromParent) == 'q' ? 0 : 6;
}

int loseTheChannelMidway(ChildDevice& device, int toParent, int fromParent) {
  if (int failed = device.start()) return failed;
  if (!device.bridge()) return 4;
  say(toParent, 'b');
  if (device.hear(fromParent) != 'p') return 5;
  auto& loop = device.loop();
  const auto big = device.root() / "big.bin";
  auto first = ui::start(device.pass());
  loop.runUntil([&] { return first.isCompleted() || partialBytes(device.root()) >= kCutAt; }, 60s);
  if (first.isCompleted() || device.controller().state().syncInfo.directBridge != 0) {
    std::cerr << "d2: the pass ended before the cut\n";
    return 10;
  }
  if (std::system("iptables -I INPUT 1 -p udp -j DROP && ip6tables -I INPUT 1 -p udp -j DROP") !=
      0) {
    return 11;
  }
  const auto cut = loop.now();
  auto firstEnded = [&] { return first.isCompleted(); };
  if (!pumpUntil(loop, firstEnded, 300s)) return 12;
  const auto waited = std::chrono::duration_cast<std::chrono::seconds>(loop.now() - cut);
  // Ninety seconds without data end a download; the rest of the pass needs no more waiting.
  if (waited > 95s) return 13;
  if (fs::exists(big) || partialBytes(device.root()) != 0) return 14;
  if (device.controller().state().syncInfo.failed == 0) return 15;
  // The next pass meets the silent bridge first, and falls back to the relay once its request
  // there has waited its 30 s.
  auto second = ui::start(device.pass());
  auto secondEnded = [&] { return second.isCompleted(); };
  if (!pumpUntil(loop, secondEnded, 300s)) return 16;
  if (!fs::exists(big) || contentOf(big) != bigContent(kDroppedSize)) return 17;
  say(toParent, 'd');
  return device.hear(fromParent) == 'q' ? 0 : 6;
}

int dropMidway(const fs::path& base, const Plan& plan, int toParent, int fromParent) {
  const bool offering = plan.device == "d1";
  ChildDevice device(base, plan, offering ? ui::LoopClock::real : ui::LoopClock::virtualTime);
  try {
    int outcome = offering ? offerTheFile(device, toParent, fromParent)
                           : loseTheChannelMidway(device, toParent, fromParent);
    if (outcome != 0) say(toParent, 'f');
    return outcome;
  } catch (const std::exception& e) {
    std::cerr << plan.device << ": " << e.what() << "\n";
    say(toParent, 'f');
    return 8;
  }
}

TEST(P2pSessionDroppedMidTransfer, TheDownloadFailsCleanlyAndTheNextPassCompletesIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
  TwoNamespaces network("p2p-drop", true, dropMidway);
  if (!network.skip().empty()) GTEST_SKIP() << network.skip();
  auto& one = network.one();
  auto& two = network.two();
  for (auto* child : {&one, &two}) say(child->toChild, 'g');
  bool bridged = hearFrom(one) == 'b';
  bridged = hearFrom(two) == 'b' && bridged;
  if (bridged) {
    say(one.toChild, 'p');
    if (hearFrom(one) == 'r') {
      say(two.toChild, 'p');
      EXPECT_EQ(hearFrom(two), 'd');
    }
  }
  for (auto* child : {&one, &two}) say(child->toChild, 'q');
  EXPECT_EQ(netns_testing::exitCodeOf(one.pid), 0) << "d1";
  EXPECT_EQ(netns_testing::exitCodeOf(two.pid), 0) << "d2";
  one.pid = two.pid = -1;
}

}  // namespace
}  // namespace app
