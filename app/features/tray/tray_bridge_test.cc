// The bridge around a small shell of two pages, over a real settings file and the slots' real
// file servers on loopback, with the desktop program faked on the tester's loop.

#include "app/features/tray/tray_bridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/storage/routing_repository.h"
#include "app/features/app_lock/app_lock_controller.h"
#include "app/features/fileserver/file_server_providers.h"
#include "app/features/fileserver/file_server_settings.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/vpn_side_fixture.h"
#include "app/l10n/app_localizations_delegate.h"
#include "app/test_support/app_side_overrides.h"
#include "app/test_support/fake_program_side.h"
#include "app/test_support/temp_dir.h"
#include "platform/settings/settings_store.h"
#include "ui/app/app.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/loop/future.h"
#include "ui/router/router.h"
#include "ui/testing/fake_platform.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace app::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::AnyNumber;
using ::testing::Return;

constexpr const char* kTray = "skelvan/tray";

// Each test calls show() itself, after preparing settings such as the served folder or the
// tunnel's owner. The recorded platform calls pile up over the whole test, which is why most
// checks compare counts taken before and after a step.
class TrayBridgeTest : public ::testing::Test {
 protected:
  TrayBridgeTest() {
    platform().serve(kVpnChannel);
    status_ = &platform().eventChannel(kStatusChannel);
    // These methods may be called any number of times, or not at all, without failing a test. A
    // test that cares about one sets a newer expectation, which gtest tries first.
    for (const char* method :
         {"setTraySlots", "setFolderTray", "setVpnOwnedByOther", "showWindow", "hideWindow",
          "notifySystemMessage", "stopVpn", "appLog", "setRemoteFloatingOverlay",
          "setFloatingOverlay", "consumePendingOverlayAction", "moveTaskToBack"}) {
      EXPECT_CALL(platform().method(kVpnChannel, method), Call).Times(AnyNumber());
    }
    EXPECT_CALL(platform().method(kVpnChannel, "getStatus"), Call)
        .Times(AnyNumber())
        .WillRepeatedly(Return(ui::Value("disconnected")));
    // Creates the slot id before any widget exists, so the bridge finds this slot as the active
    // one.
    own_ = repo().getOrCreateClientId();
  }
  ~TrayBridgeTest() override {
    // Takes the bridge out of the tree, then gives whatever is still pending thirty seconds of
    // tester time while the fixture's members are still alive.
    tester_.pumpWidget(ui::SizedBox());
    tester_.pump(std::chrono::seconds(30));
  }

  void show() {
    // The router shown so far stays until the new app has replaced it.
    auto shown = std::move(router_);
    // The shell route gets the same key as the bridge, so the link's messages and the folder
    // browser land on these pages.
    router_ = std::make_unique<ui::Router>(ui::RouterConfig{
        .initialLocation = "/",
        .shell = ui::ShellRoute{.navigatorKey = shell_,
                                .builder = [](ui::BuildContext&, const ui::RouteState&,
                                              ui::WidgetPtr child) { return child; },
                                .routes = {{"/", page("Home page")},
                                           {"/other", page("Other page")},
                                           {"/folder-browser", page("Folder page")}}}});
    rebuild();
    shown.reset();
  }
  // Puts up a new bridge widget over the same router. The state and its TrayLink survive, so this
  // exercises a second build that still remembers what was last sent.
  void rebuild() {
    tester_.pumpWidget(
        TrayBridge(shell_, ui::App({.locale = ui::Locale{"en", ""},
                                    .delegates = {std::make_shared<AppLocalizationsDelegate>()},
                                    .router = router_.get()})));
    tester_.pump();
  }
  static std::function<ui::WidgetPtr(ui::BuildContext&, const ui::RouteState&)> page(
      std::string text) {
    return [text](ui::BuildContext&, const ui::RouteState&) { return ui::Text(text); };
  }

  template <class T>
  T finish(ui::Task<T> task) {
    // Runs the loop until the task is done, pumps once so that its effects reach the widgets, then
    // hands over the result. A failure inside the task is thrown again here, which lets
    // EXPECT_THROW work on call().
    auto done = ui::start(std::move(task));
    // Stops with an error when the loop gives up, as there would be no result to take from an
    // unfinished task.
    if (!tester_.loop().runUntil([&] { return done.isCompleted(); })) {
      throw std::logic_error("the task did not end");
    }
    tester_.pump();
    return done.await_resume();
  }
  // The program's call on the tray channel; its answer.
  ui::Value call(const std::string& method, ui::Value args = {}) {
    return finish(platform().invokeCore(kTray, method, std::move(args)));
  }

  ui::FakePlatform& platform() { return tester_.platform(); }
  ui::ProviderContainer& container() { return tester_.container(); }
  RoutingRepository& repo() { return *container().read(routingRepositoryProvider); }
  FileServerController& server(const std::string& slot) {
    return *container().read(fileServerControllerProvider(slot));
  }
  AppLockController& appLock() { return *container().read(appLockControllerProvider.notifier()); }
  void serveFolder(const std::string& slot) {
    fs::create_directories(dir_.path() / slot);
    finish(side_.store->setString(repo().scopedKeyFor(fskeys::kRoot, slot),
                                  (dir_.path() / slot).string()));
    // Port 0 is the socket convention for any free port, so tests do not fight over a fixed one.
    finish(side_.store->setInt(repo().scopedKeyFor(fskeys::kPort, slot), 0));
  }
  // The PIN has to be set before lock(), and the assertion makes sure the lock took hold. A failed
  // assertion ends only this helper; the calling test still goes on.
  void lockWithPin() {
    finish(appLock().load());
    finish(appLock().setPin("2468"));
    appLock().lock();
    ASSERT_TRUE(appLock().blocksApp());
  }

  // Arguments of every recorded call of this name, oldest first. The channel is not compared, only
  // the method.
  std::vector<ui::Value> sent(const std::string& method) {
    std::vector<ui::Value> found;
    for (const auto& c : platform().calls()) {
      if (c.method == method) found.push_back(c.args);
    }
    return found;
  }
  bool shows(const std::string& text) { return tester_.exists(tester_.text(text)); }

  TempDir dir_{"tray-bridge"};
  ui::WidgetTester tester_{
      {.overrides = appSideOverrides(
           side_.store, side_.channel,
           {platformMessengerProvider.overrideWith(
                [this](ui::Ref&) { return &tester_.platform().messenger(); }),
            fileServerBindAddressProvider.overrideWithValue(std::string("127.0.0.1")),
            appLockKdfProvider.overrideWithValue(PinKdf{.n = 1024, .r = 1, .p = 1})})}};
  // Takes the tester's messenger, so it has to stay declared after tester_.
  FakeProgramSide side_{dir_.path(), tester_.platform().messenger()};
  ui::FakeEventChannel* status_ = nullptr;
  ui::GlobalKey shell_{"shell"};
  std::unique_ptr<ui::Router> router_;
  std::string own_;
};

TEST_F(TrayBridgeTest, EveryBuildSendsTheSlotListButTheFolderAndOwnershipOnlyWhenChanged) {
  serveFolder(own_);
  show();
  // Taken as a baseline, because showing the app may build more than once; the rebuild after it
  // must add exactly one.
  const auto first = sent("setTraySlots").size();
  rebuild();
  auto slots = sent("setTraySlots");
  ASSERT_EQ(slots.size(), first + 1);
  // The rebuild comes to the same folder text as the first build, so the link sends nothing new.
  // The ownership check below works the same way.
  EXPECT_EQ(sent("setFolderTray").size(), 1u);
  EXPECT_EQ(sent("setVpnOwnedByOther"),
            std::vector<ui::Value>{ui::Value(ui::Map{{"value", false}})});

  const auto& args = slots.back().asMap();
  EXPECT_EQ(args.find("accounts")->asInt(), 1);
  const auto& strings = args.find("strings")->asMap();
  EXPECT_EQ(strings.size(), 19u);
  for (auto [key, text] : {std::pair{"vpnOther", "VPN is on under another account"},
                           {"folderWorld", "My folder: shared over the internet"},
                           {"menuOpen", "Open"},
                           {"menuConnect", "Connect"},
                           {"menuDisconnect", "Disconnect"},
                           {"menuQuit", "Quit"}}) {
    EXPECT_EQ(strings.find(key)->asString(), text) << key;
  }

  // The slot's own map carries the live state of its file server.
  finish(server(own_).start());
  ASSERT_TRUE(server(own_).state().running);
  tester_.pump();
  // A copy, because sent() returns a temporary and the references below point into this value.
  const ui::Value last = sent("setTraySlots").back();
  // With a single account the first entry is the active slot, the one entry that pushTraySlots()
  // fills with live server state.
  const auto& own = last.asMap().find("slots")->asList().front().asMap();
  EXPECT_EQ(own.find("clientId")->asString(), own_);
  EXPECT_EQ(own.find("fsRunning")->asBool(), true);
  EXPECT_EQ(own.find("syncing")->asBool(), false);
  EXPECT_EQ(sent("setFolderTray").size(), 1u) << "running without remote access is still offline";

  // Online needs both a running server and remote access. Starting alone left it false, so no
  // folder message went out; with remote access on, the remembered text becomes "true|true|false"
  // and is sent.
  finish(server(own_).setRemoteEnabled(true));
  tester_.pump();
  EXPECT_EQ(sent("setFolderTray").back(),
            ui::Value(ui::Map{{"online", true}, {"syncEnabled", true}, {"syncing", false}}));
}

TEST_F(TrayBridgeTest, AFailedSendIsForgottenSoTheNextBuildSendsItAgain) {
  // Newer than the fixture's expectation for the same method, so this one answers: the first call
  // fails and later ones succeed.
  EXPECT_CALL(platform().method(kVpnChannel, "setVpnOwnedByOther"), Call)
      .WillOnce(::testing::Throw(ui::PlatformException{"gone", "", {}}))
      .WillRepeatedly(Return(ui::Value()));
  show();
  rebuild();
  rebuild();
  // Three builds make two sends. The first fails and clears the remembered value, the second sends
  // "false" again and succeeds, and the third finds it unchanged.
  EXPECT_EQ(sent("setVpnOwnedByOther").size(), 2u);
}

TEST_F(TrayBridgeTest, ArgumentsAreAMapOfTextsOrNothing) {
  serveFolder(own_);
  show();
  EXPECT_TRUE(call("trayQuery").isNull());
  EXPECT_TRUE(call("no such method").isNull());
  // A number where text is expected throws in textArg() and comes back to the program as a
  // platform error, unlike the unknown method above, which answers null.
  EXPECT_THROW(call("fsToggle", ui::Map{{"clientId", 5}}), ui::PlatformException);
  // Text instead of a map fails as a whole, before any slot is touched.
  EXPECT_THROW(call("activateSlot", "folder"), ui::PlatformException);
  EXPECT_FALSE(server(own_).state().running);

  // Without arguments: the active slot.
  const auto before = sent("setTraySlots").size();
  EXPECT_TRUE(call("fsToggle").isNull());
  EXPECT_TRUE(server(own_).state().running);
  // Switching the server ends with a push of the slot list, so the tray need not ask for it.
  EXPECT_GT(sent("setTraySlots").size(), before);
  // An empty id means the active slot, just as a missing one does, so this second toggle stops the
  // same server.
  call("fsToggle", ui::Map{{"clientId", ""}});
  EXPECT_FALSE(server(own_).state().running);
}

TEST_F(TrayBridgeTest, RemoteToggleStartsTheServerThenFlipsItsRemoteAccess) {
  serveFolder(own_);
  show();
  // The server is still stopped, so one press has to bring it up and turn remote access on as
  // well.
  call("remoteToggle");
  EXPECT_TRUE(server(own_).state().running);
  EXPECT_TRUE(server(own_).state().config.remoteEnabled);
  // Naming the active slot outright does the same as leaving it out. The server runs already, so
  // only remote access flips back.
  call("remoteToggle", ui::Map{{"clientId", own_}});
  EXPECT_TRUE(server(own_).state().running);
  EXPECT_FALSE(server(own_).state().config.remoteEnabled);
}

TEST_F(TrayBridgeTest, ALockedAppAnswersTunnelAndFolderItemsOnlyWithItsWindow) {
  serveFolder(own_);
  // Own tunnel and status "connected" together: unlocked, "toggle" would disconnect here, so the
  // empty stopVpn list below shows that the lock held it back.
  finish(repo().setVpnOwnerSlot(own_));
  show();
  status_->send(ui::Value("connected"));
  tester_.pump();
  lockWithPin();
  for (const char* method : {"toggle", "changeServer", "repair", "fsToggle", "remoteToggle"}) {
    // Counted for each method, as every refused call has to bring up the window once more.
    const auto windows = sent("showWindow").size();
    EXPECT_TRUE(call(method).isNull()) << method;
    EXPECT_EQ(sent("showWindow").size(), windows + 1) << method;
  }
  EXPECT_FALSE(server(own_).state().running);
  EXPECT_TRUE(sent("stopVpn").empty());

  // Captures only add files: they still run, and tell without showing the app.
  fs::remove_all(dir_.path() / own_);
  finish(side_.store->setString(repo().scopedKeyFor(fskeys::kRoot, own_), ""));
  // Drops the controller made for the old folder, so that the next read starts from the emptied
  // setting. The message about the missing folder then proves that the capture got past the lock.
  container().invalidate(fileServerControllerProvider(own_));
  call("screenshotCapture");
  EXPECT_TRUE(shows("No folder selected"));
}

TEST_F(TrayBridgeTest, TheTunnelToggleLeavesAnotherSlotsTunnelAlone) {
  struct Case {
    const char* owner;
    const char* status;
    bool stops;
  };
  // A connected tunnel of another slot is left alone, while a paused one of our own still counts
  // as on and is stopped.
  const Case cases[] = {{"someone-else", "connected", false}, {nullptr, "paused", true}};
  for (const auto& c : cases) {
    // A null owner in the table stands for the active slot, whose id is known only at run time.
    finish(repo().setVpnOwnerSlot(c.owner ? std::optional<std::string>(c.owner) : own_));
    show();
    status_->send(ui::Value(c.status));
    tester_.pump();
    const auto stops = sent("stopVpn").size();
    call("toggle");
    EXPECT_EQ(sent("stopVpn").size() > stops, c.stops) << c.status;
  }
}

TEST_F(TrayBridgeTest, ActivatingASlotLocksTheAppAndMayOpenTheFolderBrowser) {
  show();
  finish(appLock().load());
  finish(appLock().setPin("2468"));
  // Unlocked on purpose, so that the locked state found after the call can come only from
  // activateSlot.
  finish(appLock().unlockWithPin("2468"));
  ASSERT_FALSE(appLock().blocksApp());
  router_->go("/other");
  tester_.pump();
  // An unknown slot changes nothing in the repository, yet the call still locks the app and opens
  // the folder browser over "/other".
  call("activateSlot", ui::Map{{"clientId", "no-such-slot"}, {"target", "folder"}});
  EXPECT_TRUE(appLock().blocksApp());
  EXPECT_EQ(repo().getOrCreateClientId(), own_);
  EXPECT_TRUE(shows("Folder page"));
}

// Without a served folder every capture says so: on the app's screen, or through the desktop
// when an overlay brought the app up only for it.
TEST_F(TrayBridgeTest, OverlayActionsTellTheirOutcomeWhereTheUserIs) {
  show();
  struct Case {
    const char* method;
    ui::Map args;
    // Whether the call also consumes the program's pending overlay action.
    bool takesPending;
    bool onScreen;
    bool toTheDesktop;
    bool returns;  // to the application the user came from
  };
  // With openedApp true, a paste tells through the desktop and goes back. "yes" is not a boolean,
  // so the second case counts as not opened. Photos stay in the app when there is no folder, as
  // they end before the return. photoAction asks for a foreground message even with openedApp true
  // and leaves the pending action alone. "::notes_paste" starts with none of the known words, so
  // nothing happens.
  const Case cases[] = {
      {"overlayAction",
       {{"action", "notes_paste::"}, {"openedApp", true}},
       true,
       false,
       true,
       true},
      {"overlayAction",
       {{"action", "notes_paste"}, {"openedApp", "yes"}},
       true,
       true,
       false,
       false},
      {"overlayAction", {{"action", "photo_scan"}, {"openedApp", true}}, true, false, true, false},
      {"photoAction", {{"clientId", ""}, {"openedApp", true}}, false, true, false, false},
      {"overlayAction", {{"action", "::notes_paste"}}, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ui::Value(c.args).debugString());
    const auto pending = sent("consumePendingOverlayAction").size();
    const auto desktop = sent("notifySystemMessage").size();
    const auto back = sent("moveTaskToBack").size();
    call(c.method, c.args);
    EXPECT_EQ(sent("consumePendingOverlayAction").size() > pending, c.takesPending);
    EXPECT_EQ(shows("No folder selected"), c.onScreen);
    EXPECT_EQ(sent("notifySystemMessage").size() > desktop, c.toTheDesktop);
    EXPECT_EQ(sent("moveTaskToBack").size() > back, c.returns);
    // Lets the message leave the screen; otherwise the third case, which expects none, would still
    // see the second one's.
    tester_.pump(std::chrono::seconds(10));
  }
}

TEST_F(TrayBridgeTest, TheExitRequestHidesTheWindowWhileTheProgramCan) {
  show();
  // Sets a PIN and unlocks again, so that the lock found after the exit request is the request's
  // own doing.
  lockWithPin();
  finish(appLock().unlockWithPin("2468"));
  // The answer is cancel in any case. Hiding happens afterwards, hence the pump before the checks.
  EXPECT_EQ(tester_.view().requestExit(), ui::ExitResponse::cancel);
  tester_.pump();
  EXPECT_EQ(sent("hideWindow").size(), 1u);
  EXPECT_TRUE(appLock().blocksApp());
  EXPECT_FALSE(tester_.exited());

  // A program that cannot hide the window lets the app end.
  EXPECT_CALL(platform().method(kVpnChannel, "hideWindow"), Call)
      .WillOnce(::testing::Throw(ui::MissingPluginException()));
  // Canceled as before, but hideWindow now throws, and the link quits the view itself.
  tester_.view().requestExit();
  tester_.pump();
  EXPECT_TRUE(tester_.exited());
}

}  // namespace
}  // namespace app::testing
