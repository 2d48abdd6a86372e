// The order of the core's start-up, with recording stand-ins for the parts built later.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/core/diagnostics/error_reporter.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/main.h"
#include "app/startup_services.h"
#include "app/test_support/service_api.h"
#include "app/test_support/temp_dir.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/loop/future.h"
#include "ui/testing/fake_platform.h"
#include "ui/testing/widget_tester.h"

namespace app {
namespace {

using ::testing::Return;

// Shared by the recorders below, which are built without arguments. It points at the running
// test's vector, so it must be set before a recorder runs and cleared before that vector goes.
std::vector<std::string>* journal = nullptr;

// Notes the call and finishes at once, so the order of the journal is the order in which start-up
// made its calls.
struct RecordingSweep : FolderIndexSweep {
  ui::Task<void> sweepRootlessIndexes() override {
    journal->push_back("sweep");
    co_return;
  }
};
// Holds the app lock's load until released, then loads it.
struct RecordingLock : AppLockLoader {
  ui::Completer<void> release;
  std::shared_ptr<AppLockLoader> loader;
  ui::Task<void> load() override {
    // Two entries, one before the wait and one after the real load, show whether start-up goes on
    // in between.
    journal->push_back("lock");
    co_await release.future();
    co_await loader->load();
    journal->push_back("lock loaded");
  }
};
// Overrides only the awaited start; kick() keeps its empty default and leaves no entry.
struct RecordingSlots : SlotAutostart {
  ui::Task<void> ensureStarted() override {
    journal->push_back("slots");
    co_return;
  }
};
// Writes a separate entry for each server kind, so the order of the two is checked as well.
struct RecordingSelfServers : SelfServerAutostart {
  ui::Task<void> proxyAutostartIfEnabled() override {
    journal->push_back("proxy");
    co_return;
  }
  ui::Task<void> wireGuardAutostartIfEnabled() override {
    journal->push_back("wireguard");
    co_return;
  }
};

TEST(StartupOrderTest, TheFourAwaitedStepsComeFirstThenTheServicesThenTheApp) {
  // Declared first and so destroyed last: the channel handlers below hold a reference to it.
  std::vector<std::string> steps;
  journal = &steps;
  testing::TempDir folder("startup-order");
  const auto& dir = folder.path();

  test_support::FakeBillingService service;
  ui::WidgetTester tester;
  {
    // Writes the settings file before the core exists. The inner scope ends this store before the
    // core opens the same folder, and both writes must have completed by then, or start-up could
    // read the old values.
    platform::SettingsStore before(dir / "settings.json");
    auto a = ui::start(before.setBool("skelvan.app.launch_minimized.v1", true));
    auto b = ui::start(before.setBool("skelvan.app.auto_connect_on_launch.v1", true));
    ASSERT_TRUE(tester.loop().runUntil([&] { return a.isCompleted() && b.isCompleted(); }));
  }
  auto& platform = tester.platform();
  platform.serve("skelvan/vpn");
  platform.eventChannel("skelvan/vpn_status");
  // The handlers write to the same journal as the recorders, so channel calls and service calls
  // fall into one order.
  for (const char* method : {"appVersion", "setLaunchMinimized", "getBootVpn", "getStatus"}) {
    EXPECT_CALL(platform.method("skelvan/vpn", method), Call)
        .WillRepeatedly([&steps, method](const ui::Value& args) {
          steps.push_back(method);
          if (std::string(method) == "appVersion") {
            return ui::Value(ui::Map{{"versionName", "2.2.77"}, {"versionCode", 2673}});
          }
          // Makes boot VPN count as enabled: the start-up connection then succeeds at once,
          // without a server or a connect.
          if (std::string(method) == "getBootVpn") return ui::Value("1\n");
          if (std::string(method) == "setLaunchMinimized") {
            // The value stored above must reach the program, not merely the call.
            EXPECT_EQ(args.asMap().find("value")->asBool(), true);
          }
          return ui::Value();
        });
  }

  auto lock = std::make_shared<RecordingLock>();
  CoreApp core(
      {.messenger = platform.messenger(),
       .view = tester.view(),
       .supportDirectory = dir,
       .overrides = {folderIndexSweepProvider.overrideWithValue(
                         std::shared_ptr<FolderIndexSweep>(std::make_shared<RecordingSweep>())),
                     appLockLoaderProvider.overrideWith([lock](ui::Ref& ref) {
                       // The real loader needs the ref, so it is made here and kept inside the
                       // recorder, which calls it after the release.
                       lock->loader = makeAppLockLoader(ref);
                       return std::shared_ptr<AppLockLoader>(lock);
                     }),
                     slotAutostartProvider.overrideWithValue(
                         std::shared_ptr<SlotAutostart>(std::make_shared<RecordingSlots>())),
                     selfServerStartupProvider.overrideWithValue(
                         std::shared_ptr<SelfServerAutostart>(
                             std::make_shared<RecordingSelfServers>()))},
       .secrets = std::make_shared<platform::FakeSecretStore>()});
  // Started but not awaited, as main cannot finish until the test releases the lock.
  auto started = ui::start(core.main());
  // Waits for at least three entries; the comparison after the pump then fails if a fourth slipped
  // in while the lock was held.
  ASSERT_TRUE(tester.loop().runUntil([&] { return steps.size() >= 3; }));
  tester.pump();
  EXPECT_EQ(steps, (std::vector<std::string>{"appVersion", "sweep", "lock"}))
      << "nothing goes on while the app lock loads";

  lock->release.complete();
  ASSERT_TRUE(tester.loop().runUntil([&] {
    // Pumped inside the condition, because start-up now goes on to the app, whose frames have to
    // be driven while main runs.
    tester.pump();
    return started.isCompleted();
  }));
  tester.pump();
  // Guards the iterator arithmetic below: begin() + 8 is valid only with eight entries or more.
  ASSERT_GE(steps.size(), 8u);
  // The answers to getBootVpn and getStatus are journalled too, so this also demands that neither
  // comes before the eighth step.
  EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 8),
            (std::vector<std::string>{"appVersion", "sweep", "lock", "lock loaded",
                                      "setLaunchMinimized", "slots", "proxy", "wireguard"}));
  // Searched for anywhere in the journal, since its place among the later calls is not fixed.
  EXPECT_NE(std::find(steps.begin(), steps.end(), "getBootVpn"), steps.end())
      << "the start-up connection runs beside the app";
  EXPECT_TRUE(tester.exists(tester.key("data-notice"))) << "the app runs";
  // Follows from the boot VPN answer above, and shows that the loop ran to its result and not just
  // to its first question.
  EXPECT_TRUE(core.container().read(vpnStartupAutoconnectSucceededProvider));
  EXPECT_EQ(ErrorReporter::shared().logPath(), dir / "ui-errors.log");
  // The account's request to the service ends before the loop does.
  auto& c = core.container();
  auto account = c.read(accountProvider(c.read(activeSlotIdProvider)).future());
  // Keeps the loop turning until the request completes, whether with an account or with an error.
  tester.loop().runUntil([&] { return account.isCompleted(); });
  // The vector is about to go out of scope, so the global must not keep its address.
  journal = nullptr;
}

}  // namespace
}  // namespace app
