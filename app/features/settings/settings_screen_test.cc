/*
 * Runs the whole settings screen in a widget tester and checks it from the outside: by the texts
 * and switches it shows, the keys left in the settings store and the calls recorded on the VPN
 * platform channel. A test first seeds the store, the account slots or the scripted replies, then
 * calls open(), then acts through tapKey(), which settles before the next expectation. State
 * changed behind a provider's back needs an invalidate() before open(), or the screen may show a
 * value read earlier. The overridden providers lead back to members of the fixture, so a test can
 * set the update site and look at locale reports and install requests without leaving the process.
 */
#include "app/features/settings/settings_screen.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "app/core/i18n/app_locale_notifier.h"
#include "app/features/home/widgets/notice_cards.h"
#include "app/features/providers/floating_button_providers.h"
#include "app/features/routing/routing_widget_fixture.h"
#include "ui/router/router.h"
#include "ui/widgets/text.h"

namespace app {
namespace {

using ::testing::AnyNumber;
using ::testing::Return;

// Keeps the client id and language code of reports in the order they were sent and finishes at
// once, so a test can look at the last pair straight after a tap.
class RecordedLocaleReport final : public AppLocaleReport {
 public:
  ui::Task<void> send(std::string clientId, std::string languageCode) override {
    sent.emplace_back(std::move(clientId), std::move(languageCode));
    co_return;
  }
  std::vector<std::pair<std::string, std::string>> sent;
};

// The screen on its route, with the routes its rows open, over a scripted desktop program that
// answers the version and the boot-time VPN and implements none of the mobile methods.
class SettingsScreenTest : public testing::RoutingWidgetFixture {
 protected:
  // The overrides are handed to the base class before site_, report_ and installing_ are
  // constructed. That works because the lambdas just capture this and touch the members when a
  // provider is read, so nothing in the base constructor may read these providers.
  SettingsScreenTest()
      : RoutingWidgetFixture(
            {updateSiteProvider.overrideWith([this](ui::Ref&) { return site_; }),
             appLocaleReportProvider.overrideWith([this](ui::Ref&) {
               // The aliasing constructor with an empty owner gives a shared_ptr that points at
               // report_ but never deletes it; the fixture member stays the owner.
               return std::shared_ptr<AppLocaleReport>(std::shared_ptr<void>(), &report_);
             }),
             startLinuxUpdateProvider.overrideWith([this](ui::Ref&) -> StartLinuxUpdate {
               // Takes the place of the real installation: the offered update is noted and the
               // task ends, so a tap on the install button can be checked by its UpdateInfo alone.
               return [this](ui::SafeContext, UpdateInfo info) -> ui::Task<void> {
                 installing_.push_back(info);
                 co_return;
               };
             })}) {
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("XDG_SESSION_TYPE", "x11", 1);
    auto& platform = tester_.platform();
    for (const char* method :
         {"setLaunchOnBoot", "setLaunchMinimized", "setFloatingOverlay", "setScreenshotOverlay",
          "setNotesOverlay", "setVoiceOverlay", "setTextNoteOverlay"}) {
      // AnyNumber accepts zero calls or many, so tests that do not care about these methods need
      // no expectations of their own. gmock tries the newest matching expectation first, so one
      // set inside a test takes precedence over these.
      EXPECT_CALL(platform.method(testing::kVpnChannel, method), Call).Times(AnyNumber());
    }
    // The update tile shows this version as "2.2.77 (2673)" and compares the offered versions with
    // its name.
    EXPECT_CALL(platform.method(testing::kVpnChannel, "appVersion"), Call)
        .Times(AnyNumber())
        .WillRepeatedly(Return(
            ui::Value(ui::Map{{"versionCode", std::int64_t(2673)}, {"versionName", "2.2.77"}})));
  }
  // Replaces the screen with an empty box while router_, report_ and the other members still
  // exist. They are destroyed right after this body and before the base class with its tester, so
  // a tree still mounted then would be left with dangling pointers to them.
  ~SettingsScreenTest() override { tester_.pumpWidget(ui::SizedBox()); }

  void open() {
    // The app gets a plain pointer to router_, so the router has to outlive the mounted tree; the
    // destructor sees to that.
    tester_.pumpWidget(
        ui::App({.delegates = {std::make_shared<AppLocalizationsDelegate>()}, .router = &router_}));
    settle();
  }

  // Matches a complete text, line breaks included, while showsPart() accepts a fragment. Use the
  // fragment where a tile joins several pieces in one text.
  bool shows(const std::string& text) { return tester_.exists(tester_.text(text)); }
  bool showsPart(const std::string& part) { return tester_.exists(tester_.textContaining(part)); }
  void tapKey(const std::string& key) {
    tester_.tap(tester_.key(ui::Key(key)));
    settle();
  }
  // The key belongs to the tile, not to the switch in it, so the switch is looked up among the
  // descendants of the keyed widget.
  bool switchOn(const std::string& key) {
    return tester_.isChecked(tester_.descendant(tester_.key(ui::Key(key)), tester_.kind("switch")));
  }
  platform::SettingsStore& store() { return *store_; }

  std::string site_;
  RecordedLocaleReport report_;
  std::vector<UpdateInfo> installing_;
  ui::Router router_{
      {.initialLocation = "/settings",
       .routes = {
           {"/settings", [](ui::BuildContext&, const ui::RouteState&) { return SettingsScreen(); }},
           {"/logs",
            [](ui::BuildContext&, const ui::RouteState&) { return ui::Text("logs page"); }}}}};
};

// The list holds the visible texts from top to bottom, so a new tile or a moved section has to be
// entered here at its place.
TEST_F(SettingsScreenTest, SectionsComeInOrderWithWhatThisDesktopAnswers) {
  open();
  const std::vector<std::string> order{"Settings",
                                       "App",
                                       "Language",
                                       "System language",
                                       "Theme",
                                       "System theme",
                                       "Lock on this device",
                                       "Launch at system startup",
                                       "Launch minimized",
                                       "Status bar notification",
                                       "Floating button",
                                       "Screenshot button",
                                       "Text note button",
                                       "Default camera",
                                       "How it works",
                                       "Auto-update",
                                       "Beta testing",
                                       "Battery saver",
                                       "Paste from clipboard",
                                       "Save images as",
                                       "Save text as",
                                       "VPN",
                                       "Kill switch",
                                       "Auto-connect on launch",
                                       "Connect VPN before sign-in",
                                       "Routes",
                                       "Split",
                                       "Ad blocking",
                                       "Выключено",
                                       "Servers",
                                       "Repair connection",
                                       "My Folder & Remote Access",
                                       "Remote access on launch",
                                       "Show hidden files and folders",
                                       "Ignore rules",
                                       "Reset sync",
                                       "Check for updates",
                                       "Logs",
                                       "Orvandel Connect website",
                                       "orvandelconnect.example",
                                       "About"};
  // An empty optional means that all texts were found in this order; otherwise the result appears
  // in the failure output.
  EXPECT_EQ(outOfOrder(order), std::nullopt) << "missing or out of order";
  EXPECT_TRUE(showsPart("Disabled for Orvandel Connect")) << "the battery tile reads granted";
  EXPECT_FALSE(shows("Firmware settings")) << "the firmware tile is absent";
  // The fixture starts without a connected tunnel, and the tile depends on one;
  // TheTopTileNamesTheServerInUse covers its appearance.
  EXPECT_FALSE(shows("Connected to server")) << "no tunnel, no server tile";

  // routeTile() builds its key from "settings:" and the route, hence the slash in the key.
  tapKey("settings:/logs");
  EXPECT_EQ(router_.location(), "/logs");
}

// Follows the battery state through a trip to the system's dialog: not granted at first, requested
// by a tap, then granted when the app comes back to the foreground.
TEST_F(SettingsScreenTest, BatteryAndFirmwareTilesFollowAProgramThatReportsThem) {
  auto& platform = tester_.platform();
  EXPECT_CALL(platform.method(testing::kVpnChannel, "getOemInfo"), Call)
      .WillRepeatedly(Return(ui::Value(ui::Map{{"aggressive", true}, {"isMiui", true}})));
  auto& granted = platform.method(testing::kVpnChannel, "isIgnoringBatteryOptimizations");
  // This reply holds until the newer expectation on the same method further down takes over, which
  // plays the user granting the permission.
  EXPECT_CALL(granted, Call).WillRepeatedly(Return(ui::Value(false)));
  // WillOnce also sets the limit: a second request would fail the test.
  EXPECT_CALL(platform.method(testing::kVpnChannel, "requestIgnoreBatteryOptimizations"), Call)
      .WillOnce(Return(ui::Value()));
  open();
  EXPECT_TRUE(shows("Xiaomi / MIUI settings"));
  EXPECT_TRUE(showsPart("On Xiaomi the exact status is not readable"));

  tapKey("settings-battery");
  EXPECT_EQ(callCount("requestIgnoreBatteryOptimizations"), 1u);
  EXPECT_CALL(granted, Call).WillRepeatedly(Return(ui::Value(true)));
  // Counted after the tap and before the app is paused, so the reads made for opening the screen
  // do not enter the comparison below.
  const std::size_t asked = callCount("isIgnoringBatteryOptimizations");
  // Leaving and coming back are two reports; the resumed one is what makes the screen ask again.
  tester_.report(ui::report::Lifecycle{ui::AppLifecycleState::paused});
  tester_.report(ui::report::Lifecycle{ui::AppLifecycleState::resumed});
  settle();
  EXPECT_TRUE(showsPart("Disabled for Orvandel Connect")) << "read again on the way back";
  // The second read comes with a delay after the resume, so the clock has to move on before it can
  // be counted. If 2 reads had been made before the pause, the total must now be 4: one on
  // resuming and one after the delay.
  tester_.pump(std::chrono::milliseconds(1500));
  settle();
  EXPECT_EQ(callCount("isIgnoringBatteryOptimizations"), asked + 2) << "and once more later";
}

// Runs one sequence over a table of switches: check the starting position, tap, then compare the
// stored value, the switch and the number of calls to the program. A new plain on/off setting
// needs just another row.
TEST_F(SettingsScreenTest, EverySwitchStoresItsKeyAndTellsTheProgramWhereItListens) {
  open();
  struct Case {
    const char* key;
    const char* stored;
    bool before;
    const char* method;  // what the program hears, handled or not
  };
  // The column before is the position with nothing stored. The notification switch is the one that
  // starts on, so its tap must store false where the others store true. A null method means that
  // no call to the program is checked for that row.
  const Case cases[] = {
      {"settings-launch-on-boot", "skelvan.app.launch_on_boot.v1", false, "setLaunchOnBoot"},
      {"settings-launch-minimized", "skelvan.app.launch_minimized.v1", false, "setLaunchMinimized"},
      {"settings-notification", "skelvan.app.show_notification.v1", true, "setShowNotification"},
      {"settings-floating-button", "skelvan.app.floating_button.v1", false, "setFloatingOverlay"},
      {"settings-voice-button", "skelvan.app.voice_button.v1", false, "setVoiceOverlay"},
      {"settings-auto-update", "skelvan.app.auto_update.v1", false, "scheduleAutoUpdate"},
      {"settings-beta", "skelvan.app.beta_channel.v1", false, "setBetaChannel"},
      {"settings-kill-switch", "skelvan.routing.kill_switch.v1", false, nullptr},
      {"settings-ru-wide", "skelvan.routing.ru_wide_domains.v1", false, nullptr},
      {"settings-remote-access", "skelvan.app.remote_access_autostart.v1", false, nullptr},
      {"settings-hidden-files", "fb_show_hidden", false, nullptr},
  };
  for (const Case& c : cases) {
    // Adds the tile's key to failure messages, which would otherwise all point at the same lines
    // of the loop.
    SCOPED_TRACE(c.key);
    EXPECT_EQ(switchOn(c.key), c.before);
    // The program may have heard the method earlier, for example while the screen was opening, so
    // the check below looks at the difference and not at the total.
    const std::size_t told = c.method ? callCount(c.method) : 0;
    tapKey(c.key);
    // getBool() returns an optional, and an empty one equals neither true nor false, so a key that
    // was never written fails here too.
    EXPECT_EQ(store().getBool(c.stored), !c.before);
    EXPECT_EQ(switchOn(c.key), !c.before) << "shown at once, also where the program has no handler";
    if (c.method) EXPECT_EQ(callCount(c.method), told + 1);
  }
  // The streamed part is evaluated only when the assertion fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// Goes through the settings with more than two values. Picking the system's choice must remove the
// key rather than store a value for it, so that the setting counts as never chosen.
TEST_F(SettingsScreenTest, ChoiceSheetsStoreTheirPickAndTheSystemChoicesRemoveTheirKeys) {
  // Stored before open(), so the tile is already built with the name.
  run(store().setString("camera_default_name", "USB Cam"));
  open();
  EXPECT_TRUE(showsPart("USB Cam")) << "the stored camera shows by its name";

  tapKey("settings-theme");
  tapKey("theme:2");
  EXPECT_EQ(store().getString("skelvan.app.theme_mode.v1"), "dark");
  EXPECT_TRUE(shows("Dark"));
  tapKey("settings-theme");
  // Row 0 is the system theme and row 2 the dark one. After the dark pick has written "dark", this
  // pick has to leave no key at all.
  tapKey("theme:0");
  EXPECT_FALSE(store().containsKey("skelvan.app.theme_mode.v1"));

  tapKey("settings-adblock");
  EXPECT_TRUE(showsPart("DNS-level only"));
  tapKey("adblock:adguardDns");
  EXPECT_EQ(store().getString("skelvan.routing.ad_block.v1"), "adguardDns");
  EXPECT_TRUE(shows("AdGuard DNS"));

  tapKey("settings-camera");
  // The sheet lists no device although the tile still shows the stored name: a remembered camera
  // does not have to be present.
  EXPECT_TRUE(shows("No camera found")) << "this desktop registers no camera facility";
  tapKey("camera:system");
  EXPECT_FALSE(store().containsKey("camera_default_name"));
  EXPECT_TRUE(showsPart("System default (first)"));

  // The control holds several choices under one key, so the test sends it the changed event with
  // the position instead of tapping. Position 1 is stored as "png".
  tester_.send(tester_.single(tester_.key(ui::Key("settings-paste-image"))), ui::EventKind::changed,
               ui::Value(std::int64_t(1)));
  settle();
  EXPECT_EQ(store().getString("skelvan.app.paste_image_fmt.v1"), "png");
}

// Sets up three account slots, of which the first two already auto-connect, and turns the setting
// on for the third. The first slot keeps its setting under the bare key; the added ones append
// "::a::" and their id.
TEST_F(SettingsScreenTest, AutoConnectStaysWithOneSlotAndNamesTheSlotsThatLostIt) {
  const std::string legacy = repo().getOrCreateClientId();
  const std::string second = run(repo().addAccountSlot());
  // The blanks around the address are deliberate: the message below must show it trimmed. The
  // first slot gets no address, so the message falls back to its id.
  run(repo().updateSlotMeta(second, "  b@example.net "));
  const std::string third = run(repo().addAccountSlot());
  run(repo().updateSlotMeta(third, "c@example.net"));
  run(store().setBool("skelvan.app.auto_connect_on_launch.v1", true));
  run(store().setBool("skelvan.app.auto_connect_on_launch.v1::a::" + second, true));
  // The slots were added through the repository, so the provider has to read the active slot
  // again; the last one added is active from here on.
  tester_.container().invalidate(activeSlotIdProvider);
  open();

  tapKey("settings-auto-connect");
  // The losing slots are named in the order of the slot list, the first by id and the second by
  // address.
  EXPECT_TRUE(shows("Only one account can auto-connect the VPN on launch. Turned it off for: " +
                    legacy + ", b@example.net"));
  EXPECT_TRUE(
      store().getBool("skelvan.app.auto_connect_on_launch.v1::a::" + third).value_or(false));
  // value_or(false) lets the slot lose the setting either way, by a stored false or by a removed
  // key.
  EXPECT_FALSE(store().getBool("skelvan.app.auto_connect_on_launch.v1").value_or(false));
  EXPECT_FALSE(
      store().getBool("skelvan.app.auto_connect_on_launch.v1::a::" + second).value_or(false));

  // A second tap turns the setting off for the active slot, which leaves no slot in this test with
  // auto-connect.
  tapKey("settings-auto-connect");
  EXPECT_FALSE(switchOn("settings-auto-connect"));
  EXPECT_FALSE(
      store().getBool("skelvan.app.auto_connect_on_launch.v1::a::" + third).value_or(false));
}

// The tunnel belongs to the first slot while the added one is active. Auto-connect is stored
// before the question is asked and survives a Cancel; the boot-time VPN asks first, so a Cancel
// there must leave everything as it was.
TEST_F(SettingsScreenTest, AnotherSlotsTunnelIsOfferedOverAndDecliningChangesNothingElse) {
  const std::string legacy = repo().getOrCreateClientId();
  run(repo().updateSlotMeta(legacy, "a@example.net"));
  run(repo().addAccountSlot());
  tester_.container().invalidate(activeSlotIdProvider);
  // The question needs both an owner other than the active slot and a connected tunnel, so the two
  // are set before the screen opens.
  run(repo().setVpnOwnerSlot(legacy));
  tunnelIs("connected");
  open();

  tapKey("settings-auto-connect");
  EXPECT_TRUE(shows("VPN is on another account"));
  EXPECT_TRUE(
      shows("Account a@example.net is currently connected. Disconnect it and connect "
            "this one?"));
  tester_.tap(tester_.text("Cancel"));
  settle();
  EXPECT_TRUE(switchOn("settings-auto-connect")) << "auto-connect stays on";

  tapKey("settings-boot-vpn");
  EXPECT_TRUE(shows("VPN is on another account"));
  tester_.tap(tester_.text("Cancel"));
  settle();
  EXPECT_FALSE(switchOn("settings-boot-vpn"));
  // Counts calls instead of looking at the switch, since a switch that is off would not show that
  // the daemon had been contacted.
  EXPECT_EQ(callCount("setBootVpn"), 0u) << "a declined hand-off leaves the daemon alone";
  EXPECT_FALSE(
      shows("Could not save the setting. Check the VPN connection and system helper, "
            "then try again."))
      << "and says nothing";
  // A switch still disabled after the Cancel would keep the user from trying again.
  EXPECT_TRUE(tester_.isEnabled(
      tester_.descendant(tester_.key(ui::Key("settings-boot-vpn")), tester_.kind("switch"))));

  // Leaving the page while the question is open leaves the switch usable for the next visit.
  tapKey("settings-boot-vpn");
  EXPECT_TRUE(shows("VPN is on another account"));
  // Navigates away without answering, so the pending change has to end by itself instead of
  // through a button of the dialog.
  router_.go("/logs");
  settle();
  router_.go("/settings");
  settle();
  EXPECT_TRUE(tester_.isEnabled(
      tester_.descendant(tester_.key(ui::Key("settings-boot-vpn")), tester_.kind("switch"))));
}

// The first attempt is refused with a platform exception and the second succeeds. The switch must
// show what the daemon reports, not what was tapped.
TEST_F(SettingsScreenTest, BootVpnFollowsTheDaemonAndSaysWhenItRefuses) {
  auto& boot = tester_.platform().method(testing::kVpnChannel, "setBootVpn");
  EXPECT_CALL(boot, Call)
      .WillOnce(::testing::Throw(ui::PlatformException{"boot_vpn_failed", "refused", {}}))
      .WillOnce(Return(ui::Value()));
  // Making the active slot the owner of the tunnel keeps the hand-off question away, so the tap
  // goes straight to setBootVpn.
  run(repo().setVpnOwnerSlot(repo().getOrCreateClientId()));
  tunnelIs("connected");
  open();

  tapKey("settings-boot-vpn");
  EXPECT_TRUE(
      shows("Could not save the setting. Check the VPN connection and system helper, "
            "then try again."));
  EXPECT_FALSE(switchOn("settings-boot-vpn"));
  EXPECT_TRUE(tester_.isEnabled(
      tester_.descendant(tester_.key(ui::Key("settings-boot-vpn")), tester_.kind("switch"))))
      << "usable again";
  // A refusal must not leave half of the change behind: the app's own start with the session stays
  // off as well.
  EXPECT_FALSE(repo().getLaunchOnBoot());

  // The reply carries "1" on its first line and the client id of the active slot on the second. It
  // is scripted just before the second tap, so the switch can turn on only from here.
  EXPECT_CALL(tester_.platform().method(testing::kVpnChannel, "getBootVpn"), Call)
      .WillRepeatedly(Return(ui::Value("1\n" + repo().getOrCreateClientId())));
  tapKey("settings-boot-vpn");
  EXPECT_TRUE(switchOn("settings-boot-vpn")) << "as the daemon answers";
  EXPECT_TRUE(repo().getLaunchOnBoot()) << "the boot-time VPN also starts the app with the session";
}

TEST_F(SettingsScreenTest, TheTopTileNamesTheServerInUse) {
  // Chosen while the server list is still empty, so the tile first has an id without a matching
  // entry and shows a dash.
  run(tester_.container().read(defaultServerIdProvider.notifier())->set(std::string("nl")));
  open();
  EXPECT_FALSE(shows("Connected to server"));
  tunnelIs("connected");
  settle();
  EXPECT_TRUE(shows("Connected to server"));
  EXPECT_TRUE(shows("—")) << "the server in use is not in the list";
  // Adding the entry for "nl" must change the tile without a reconnect or a new visit to the
  // screen.
  addServers({testing::nlServer()});
  settle();
  EXPECT_TRUE(shows("NL · VLESS")) << "the tile follows the server list";
  tunnelIs("disconnected");
  settle();
  EXPECT_FALSE(shows("Connected to server"));
}

// Checks for updates twice against a local HTTP server: first with no manifest to be found, then
// with a stable and a newer beta version.
TEST_F(SettingsScreenTest, TheUpdateTileReportsItsCheckAndOffersANewerBeta) {
  test_support::LoopbackHttpServer server(std::nullopt);  // every manifest missing at first
  // Set before open(), because the provider override returns a copy of site_ as it is when the
  // provider is read.
  site_ = server.baseUrl();
  open();
  tapKey("settings-update");
  // The answer comes over a real loopback connection, which settle() need not wait for, so the
  // condition is polled.
  EXPECT_TRUE(waitFor([&] {
    return shows("Current: 2.2.77 (2673)\nCould not check (no network or server unavailable)");
  })) << "the version, then the outcome";
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("settings-update-install"))));

  // The stable manifest offers 2.2.78 and the beta one 2.2.79. Both carry versionCode 1, far below
  // the running 2673, so an offer shows that the names decide and not the codes.
  server.setHandler([](const test_support::ReceivedRequest& request) {
    const char* name = request.target == "/version-vpn-linux.json"        ? "2.2.78"
                       : request.target == "/beta-version-vpn-linux.json" ? "2.2.79"
                                                                          : nullptr;
    if (!name) return test_support::CannedReply{404, {}, ""};
    return test_support::CannedReply{
        200, {}, std::string(R"({"versionCode":1,"versionName":")") + name + "\"}"};
  });
  // Written straight to the store with the screen open; the tile reads the channel anew at each
  // check, so no rebuild is needed.
  run(store().setBool("skelvan.app.beta_channel.v1", true));
  tapKey("settings-update");
  EXPECT_TRUE(waitFor([&] { return showsPart("Version 2.2.79 (beta) available"); }));
  tapKey("settings-update-install");
  // ASSERT stops the test here when nothing was recorded, as the next lines index the first
  // element.
  ASSERT_EQ(installing_.size(), 1u);
  EXPECT_EQ(installing_[0].versionName, "2.2.79");
  EXPECT_EQ(installing_[0].url, server.baseUrl() + "/orvandelconnect.deb");
}

// Uses a German system with Russian stored, so the system's language, the chosen one and English
// are all different and their order in the sheet can be told apart.
TEST_F(SettingsScreenTest, TheLanguagePickerPutsTheSystemsLanguageFirstAndAppliesTheChoice) {
  tester_.container().read(systemLocaleProvider.notifier())->setState(ui::Locale{"de", "DE"});
  run(store().setString("skelvan.app.locale.v1", "ru"));
  // Both values were set from outside the screen, so the locale in use has to be worked out again
  // before it opens.
  tester_.container().invalidate(appLocaleProvider);
  open();
  EXPECT_TRUE(shows("Русский")) << "the tile names the choice in its own language";

  tapKey("settings-language");
  // Collects the four names in display order and skips other texts. Russian is expected twice,
  // because the tile behind the open sheet is found as well.
  std::vector<std::string> rows;
  for (const auto& text : tester_.texts()) {
    if (text == "Deutsch" || text == "English" || text == "Русский" || text == "Français") {
      rows.push_back(text);
    }
  }
  EXPECT_EQ(rows,
            (std::vector<std::string>{"Русский", "Deutsch", "English", "Русский", "Français"}))
      << "the tile, then the sheet: the system's language, English, Russian, the rest";
  EXPECT_TRUE(tester_.isChecked(
      tester_.descendant(tester_.key(ui::Key("language:ru")), tester_.kind("radio"))));
  EXPECT_FALSE(tester_.isChecked(
      tester_.descendant(tester_.key(ui::Key("language:system")), tester_.kind("radio"))));

  tapKey("language:system");
  EXPECT_FALSE(store().containsKey("skelvan.app.locale.v1"));
  // Guards the back() below, which must not be called on an empty list.
  ASSERT_FALSE(report_.sent.empty());
  EXPECT_EQ(report_.sent.back().second, "") << "the account learns the system language";
  EXPECT_TRUE(shows("System language"));
}

}  // namespace
}  // namespace app
