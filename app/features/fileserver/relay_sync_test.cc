// Two devices of one account in one process, each with its own settings and folder, whose
// servers listen on the loopback only: they reach each other through the relay host's stand-in
// alone. A pass syncs both ways, a local change wakes the other device, and a new connection to
// the relay makes up for what was missed while away.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/worker_pool.h"
#include "app/core/storage/routing_repository.h"
#include "app/core/storage/storage_test_support.h"
#include "app/features/fileserver/file_server_controller.h"
#include "app/features/fileserver/gst_leak_suppressions.h"
#include "app/features/fileserver/sync_test_support.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "tests/support/fake_relay_host.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sync_testing::contentOf;
using sync_testing::put;
using test_support::FakeRelayHost;

fs::path made(fs::path folder) {
  fs::create_directories(folder);
  return folder;
}

struct Device {
  Device(const fs::path& base, std::string deviceId, const FakeRelayHost& relay)
      : id(std::move(deviceId)),
        root(made(base / id / "root")),
        support(made(base / id / "support")),
        store(base / id / "settings.json"),
        repo(store, secrets),
        hashes(support, WorkerPool::shared().offLoop()) {
    FileServerController::Services services{store, repo, repo.getOrCreateClientId()};
    services.bindAddress = "127.0.0.1";
    services.hashes = &hashes;
    services.supportDir = support;
    services.relayTransport = {test_support::testCa().certificatePem()};
    services.defaultRelay = relay.address();
    services.systemLocale = [] { return std::string("en_US.UTF-8"); };
    controller = std::make_unique<FileServerController>(std::move(services));
  }

  const FileServerState& state() const { return controller->state(); }
  bool connected() const {
    auto* agent = controller->agent();
    return agent && agent->hasSocket() && !agent->attemptUnderWay();
  }

  std::string id;
  fs::path root;
  fs::path support;
  platform::SettingsStore store;
  platform::FakeSecretStore secrets;
  RoutingRepository repo;
  FileHashCache hashes;
  std::unique_ptr<FileServerController> controller;
};

class RelaySyncTest : public testing::StoreFixture {
 protected:
  RelaySyncTest() : one_(dir(), "d1", relay_), two_(dir(), "d2", relay_) {
    for (auto* device : devices()) {
      auto& c = *device->controller;
      finish(c.setPort(0));
      finish(c.setRoot(device->root.string()));
      finish(c.setAccount("alice@example.org", "sharedsecret1", device->id, device->id, ""));
      finish(c.setRemoteEnabled(true));
    }
  }
  ~RelaySyncTest() override {
    for (auto* device : devices()) device->controller.reset();
    loop_.runUntil([] { return false; }, 100ms);
  }

  std::array<Device*, 2> devices() { return {&one_, &two_}; }

  // Both serve, both agents are on the relay, and a first pass of each has synced.
  void startAndSync() {
    for (auto* device : devices()) finish(device->controller->start());
    ASSERT_TRUE(loop_.runUntil([&] { return one_.connected() && two_.connected(); }));
    for (auto* device : devices()) {
      ui::spawn(device->controller->syncWithDevices({"d1", "d2"}, true));
    }
    ASSERT_TRUE(loop_.runUntil(
        [&] {
          return fs::exists(one_.root / "two.txt") && fs::exists(two_.root / "one.txt") &&
                 !one_.state().syncing && !two_.state().syncing;
        },
        30s));
  }

  // A change on the first device, noticed by its folder watch and settled by its debounce.
  void changeOnFirst(const std::string& name) {
    put(one_.root / name, "late from d1");
    loop_.runUntil([] { return false; }, 200ms);
    loop_.pump(1500ms);
  }

  std::size_t wakesFromFirst() {
    auto posts = relay_.wakePosts();
    return std::count(posts.begin(), posts.end(), "/fs-wake/alice?from=d1");
  }

  FakeRelayHost relay_;
  Device one_, two_;
};

TEST_F(RelaySyncTest, DevicesWithoutALanPathSyncBothWaysThroughTheRelay) {
  put(one_.root / "one.txt", "from d1");
  put(two_.root / "two.txt", "from d2");
  startAndSync();
  EXPECT_EQ(contentOf(two_.root / "one.txt"), "from d1");
  EXPECT_EQ(contentOf(one_.root / "two.txt"), "from d2");
  for (auto* device : devices()) {
    const auto& info = device->state().syncInfo;
    EXPECT_EQ(info.kind, SyncInfoKind::done) << device->id;
    EXPECT_EQ(info.peers, 1) << device->id;
    EXPECT_EQ(info.directContacts, 0) << device->id << ": the relay was the only way";
  }
}

// Less than the 20 s between unforced passes goes by: only a forced pass can bring the file.
TEST_F(RelaySyncTest, ALocalChangeWakesTheOtherDeviceWhichRunsAForcedPass) {
  put(one_.root / "one.txt", "from d1");
  put(two_.root / "two.txt", "from d2");
  startAndSync();
  auto wakes = wakesFromFirst();
  changeOnFirst("late.txt");
  ASSERT_TRUE(loop_.runUntil([&] { return fs::exists(two_.root / "late.txt"); }, 20s));
  EXPECT_EQ(contentOf(two_.root / "late.txt"), "late from d1");
  EXPECT_EQ(wakesFromFirst(), wakes + 1);
}

TEST_F(RelaySyncTest, ANewConnectionToTheRelayRunsAForcedPass) {
  put(one_.root / "one.txt", "from d1");
  put(two_.root / "two.txt", "from d2");
  startAndSync();
  relay_.refuseAgents(true);
  relay_.dropAgents("d2");
  auto attempts = relay_.agentAttempts();
  loop_.pump(1s);
  ASSERT_TRUE(loop_.runUntil([&] {
    return relay_.agentAttempts() == attempts + 1 && !two_.controller->agent()->attemptUnderWay();
  }));

  // The wake of this change finds the second device away.
  auto wakes = wakesFromFirst();
  changeOnFirst("late.txt");
  ASSERT_TRUE(loop_.runUntil([&] { return wakesFromFirst() == wakes + 1; }));
  loop_.runUntil([] { return false; }, 300ms);
  EXPECT_FALSE(fs::exists(two_.root / "late.txt"));

  // Its retry 2 s after the refused attempt connects, long before the first device's trailing
  // wake 12 s after its change.
  relay_.refuseAgents(false);
  loop_.pump(1s);
  ASSERT_TRUE(loop_.runUntil([&] { return two_.connected(); }));
  ASSERT_TRUE(loop_.runUntil([&] { return fs::exists(two_.root / "late.txt"); }, 20s));
  EXPECT_EQ(contentOf(two_.root / "late.txt"), "late from d1");
  EXPECT_EQ(wakesFromFirst(), wakes + 1);
}

}  // namespace
}  // namespace app
