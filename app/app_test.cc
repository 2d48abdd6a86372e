#include "app/app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/core/diagnostics/error_reporter.h"
#include "app/core/diagnostics/ui_self_heal_scope.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/help/how_it_works.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/lookup_app_localizations.h"
#include "app/startup_services.h"
#include "app/test_support/app_side_overrides.h"
#include "app/test_support/service_api.h"
#include "app/test_support/temp_dir.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/loop/future.h"
#include "ui/overlay/dialogs.h"
#include "ui/router/router.h"
#include "ui/testing/fake_platform.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/element.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kDestinationPaths{
    "/premium",        "/",          "/folder-browser", "/webdav-client",
    "/quick-settings", "/my-server", "/settings"};

class RecordingKeyboard : public OnScreenKeyboard {
 public:
  void show(ui::BuildContext& field) override { shownFor.push_back(&field); }
  std::vector<ui::BuildContext*> shownFor;
};

// The whole app over a real settings file, with the program's side faked.
class AppTest : public ::testing::Test {
 protected:
  // The account's request to the service ends before the loop does, and so do the home
  // screen's requests, which nobody waits for once it is gone.
  ~AppTest() override {
    auto& container = tester_.container();
    auto account = container.read(accountProvider(container.read(activeSlotIdProvider)).future());
    tester_.loop().runUntil([&] { return account.isCompleted(); });
    tester_.pumpWidget(ui::SizedBox());
    tester_.loop().runUntil([] { return false; }, std::chrono::milliseconds(300));
    tester_.pump(std::chrono::minutes(5));
  }

  AppTest() {
    // The file server panel gives the slot its default folder in the home folder.
    ::setenv("HOME", (dir_.path() / "home").c_str(), 1);
    store_ = std::make_shared<platform::SettingsStore>(dir_ / "settings.json");
    tester_.platform().serve("skelvan/vpn");
    tester_.platform().eventChannel("skelvan/vpn_status");
  }
  void noticeSeen() {
    auto written = ui::start(store_->setBool("skelvan.app.data_notice_seen.v1", true));
    ASSERT_TRUE(tester_.loop().runUntil([&] { return written.isCompleted(); }));
  }

  void show(std::optional<std::string> link = std::nullopt, ui::Size window = {1280, 720}) {
    // As start-up does before the first screen.
    auto loaded = ui::start(tester_.container().read(appLockLoaderProvider)->load());
    ASSERT_TRUE(tester_.loop().runUntil([&] { return loaded.isCompleted(); }));
    tester_.setWindowSize(window);
    tester_.pumpWidget(SkelvanApp(std::move(link)));
    tester_.pump();
  }

  bool showsPage(const std::string& path) { return tester_.exists(tester_.key("page:" + path)); }

  testing::TempDir dir_{"app-test"};
  test_support::FakeBillingService service_;
  ui::WidgetTester tester_{
      {.overrides = app::testing::appSideOverrides(
           store_, channel_,
           {
               // The service and the vendor's site are not reached from the tests.
               billingApiServiceProvider.overrideWith(
                   [this](ui::Ref&) { return testing::apiOf(service_); }),
               updateCheckProvider.overrideWith(
                   [](ui::Ref&) -> ui::Task<UpdateCheck> { co_return UpdateCheck{}; }),
               platformMessengerProvider.overrideWith(
                   [this](ui::Ref&) { return &tester_.platform().messenger(); }),
               onScreenKeyboardProvider.overrideWith(
                   [this](ui::Ref&) { return std::shared_ptr<OnScreenKeyboard>(keyboard_); }),
           })}};
  ui::MethodChannel methods_{"skelvan/vpn", tester_.platform().messenger()};
  ui::EventChannel status_{"skelvan/vpn_status", tester_.platform().messenger()};
  std::shared_ptr<VpnPlatformChannel> channel_ =
      std::make_shared<VpnPlatformChannel>(methods_, status_);
  std::shared_ptr<platform::SettingsStore> store_;
  std::shared_ptr<RecordingKeyboard> keyboard_ = std::make_shared<RecordingKeyboard>();
};

TEST_F(AppTest, TheFirstRunNoticeCoversTheAppUntilAcknowledgedOnce) {
  show();
  EXPECT_TRUE(tester_.exists(tester_.key("data-notice")));
  EXPECT_FALSE(tester_.exists(tester_.key("rail")));
  EXPECT_TRUE(tester_.exists(tester_.text("MORE")));

  tester_.tap(tester_.key("notice-got-it"));
  ASSERT_TRUE(tester_.loop().runUntil([&] {
    tester_.pump();
    return showsPage("/");
  }));
  EXPECT_EQ(store_->getBool("skelvan.app.data_notice_seen.v1"), true);

  // A self-heal rebuilds the gate, which reads the stored answer again.
  ErrorReporter::shared().healNow();
  tester_.pump();
  EXPECT_TRUE(showsPage("/"));
  EXPECT_FALSE(tester_.exists(tester_.key("data-notice")));
}

TEST_F(AppTest, WideWindowsShowTheRailNarrowOnesTheBottomBar) {
  noticeSeen();
  struct Case {
    double width;
    bool rail;
  };
  for (const Case& c : std::vector<Case>{{1280, true}, {720, true}, {719, false}, {480, false}}) {
    show(std::nullopt, {c.width, 720});
    EXPECT_EQ(tester_.exists(tester_.key("rail")), c.rail) << c.width;
    EXPECT_EQ(tester_.exists(tester_.key("destination:/settings")), !c.rail) << c.width;
  }
}

TEST_F(AppTest, NarrowingTheWindowWhileARailDestinationHasTheFocusKeepsTheFocusInTheApp) {
  noticeSeen();
  show();
  auto& focus = tester_.view().focusManager();
  auto inRail = [&] {
    for (auto* node = focus.primaryFocus(); node; node = node->parentNode()) {
      if (node->debugLabel() == "rail") return true;
    }
    return false;
  };
  auto focusOnAnAttachedNode = [&] {
    return focus.primaryFocus() && focus.primaryFocus()->attached();
  };
  tester_.sendKey(ui::LogicalKey::arrowDown);
  ASSERT_TRUE(inRail());
  ASSERT_FALSE(focus.primaryFocus()->isScope()) << "a destination, not the rail itself";

  tester_.setWindowSize({480, 720});
  tester_.pump();
  ASSERT_TRUE(tester_.exists(tester_.key("destination:/settings")));
  EXPECT_TRUE(focusOnAnAttachedNode());
  EXPECT_FALSE(inRail());

  // Going elsewhere hands the focus to the new screen's route, which asks its scope.
  tester_.tap(tester_.key("destination:/settings"));
  tester_.pump();
  EXPECT_TRUE(showsPage("/settings"));
  EXPECT_TRUE(focusOnAnAttachedNode());
}

TEST_F(AppTest, AWideWindowPutsTheFocusOnTheRailOnce) {
  noticeSeen();
  show();
  auto inRail = [&] {
    auto* node = tester_.view().focusManager().primaryFocus();
    for (; node; node = node->parentNode()) {
      if (node->debugLabel() == "rail") return true;
    }
    return false;
  };
  EXPECT_TRUE(inRail());
  EXPECT_FALSE(tester_.view().focusManager().primaryFocus()->isScope())
      << "a destination, not the rail itself";
  tester_.sendKey(ui::LogicalKey::arrowDown);
  EXPECT_TRUE(inRail()) << "up and down move within the rail";
}

TEST_F(AppTest, EachDestinationOfTheBottomBarOpensItsScreen) {
  noticeSeen();
  show(std::nullopt, {480, 800});
  EXPECT_TRUE(showsPage("/"));
  for (const auto& path : kDestinationPaths) {
    tester_.tap(tester_.key("destination:" + path));
    EXPECT_TRUE(showsPage(path)) << path;
  }
}

TEST_F(AppTest, SettingsOpensTheRoutingSplitAndServerScreens) {
  noticeSeen();
  show(std::nullopt, {480, 800});
  for (const char* path : {"/routing", "/split-tunneling", "/servers"}) {
    tester_.tap(tester_.key("destination:/settings"));
    ASSERT_TRUE(showsPage("/settings"));
    tester_.tap(tester_.key(std::string("settings:") + path));
    EXPECT_TRUE(showsPage(path)) << path;
  }
}

TEST_F(AppTest, TheLabelsFollowTheSystemLanguage) {
  noticeSeen();
  show(std::nullopt, {480, 800});
  EXPECT_TRUE(tester_.exists(tester_.text("Home")));
  ui::report::Window window{.size = {480, 800}, .locale = "ru-RU"};
  tester_.setWindow(window);
  tester_.pump();
  EXPECT_TRUE(tester_.exists(tester_.text("Главная")));
  EXPECT_TRUE(tester_.exists(tester_.text("Настройки")));
}

TEST_F(AppTest, AnAppLinkAtStartOpensItsScreen) {
  noticeSeen();
  show("skelvan://confirm-email?token=a%20b");
  EXPECT_TRUE(showsPage("/confirm-login"));
}

TEST_F(AppTest, SwipesOnNarrowWindowsMoveBetweenDestinations) {
  noticeSeen();
  show(std::nullopt, {480, 800});
  tester_.drag(tester_.key("page:/"), {-200, 0}, {-900, 0});
  EXPECT_TRUE(showsPage("/folder-browser"));
  tester_.drag(tester_.key("page:/folder-browser"), {200, 0}, {100, 0});
  EXPECT_TRUE(showsPage("/folder-browser")) << "too slow";
  tester_.drag(tester_.key("page:/folder-browser"), {200, 0}, {900, 0});
  EXPECT_TRUE(showsPage("/"));
  tester_.drag(tester_.key("page:/"), {200, 0}, {900, 0});
  EXPECT_TRUE(showsPage("/")) << "never onto the account destination";
}

TEST_F(AppTest, BackLeadsHomeThenAsksToExitWhileDisconnected) {
  noticeSeen();
  show("skelvan://reset?token=x");
  EXPECT_TRUE(showsPage("/reset-password"));
  auto back = [&] {
    ui::Router::of(tester_.element(tester_.key("rail"))).handleBack();
    tester_.pump();
  };
  back();
  EXPECT_TRUE(showsPage("/"));
  EXPECT_FALSE(tester_.exited());
  back();
  EXPECT_TRUE(tester_.exited()) << "nothing in the app cancels the exit yet";
}

// Every screen of the VPN side and of the account side through a resize, a theme change and a
// language change, shown alone and with one of its actions under way: nothing it holds is
// freed under it (AddressSanitizer says so), and its texts follow the language.
TEST_F(AppTest, EveryScreenOutlivesResizesThemesAndLanguagesWithAnActionUnderWay) {
  noticeSeen();
  auto added = ui::start(tester_.container()
                             .read(serverRepositoryProvider)
                             ->add(WireGuardServer{.id = "w",
                                                   .name = "Warsaw",
                                                   .address = "w.example",
                                                   .port = 51820,
                                                   .privateKey = "k",
                                                   .peerPublicKey = "p"}));
  ASSERT_TRUE(tester_.loop().runUntil([&] { return added.isCompleted(); }));
  auto selected = ui::start(tester_.container().read(defaultServerIdProvider.notifier())->set("w"));
  ASSERT_TRUE(tester_.loop().runUntil([&] { return selected.isCompleted(); }));
  show();
  const auto english = lookupAppLocalizations({"en", ""});
  const auto russian = lookupAppLocalizations({"ru", ""});
  auto window = [this](ui::Size size, bool dark, const char* locale) {
    tester_.setWindow({.size = size, .darkPlatform = dark, .locale = locale});
    tester_.pump();
  };
  auto settle = [this] {
    for (int i = 0; i < 10; ++i) {
      tester_.loop().runUntil([] { return false; }, std::chrono::milliseconds(10));
      tester_.pump();
    }
  };
  auto tap = [this](ui::Finder finder) {
    return [this, finder] {
      ASSERT_TRUE(tester_.exists(finder));
      tester_.tap(finder);
    };
  };

  using Title = std::string (AppLocalizations::*)() const;
  struct Case {
    std::string location;
    Title title;                // the screen's own text; none: the shell's only
    std::function<void()> act;  // leaves an action under way: a dialog or menu, a connect
  };
  const Case cases[] = {
      {"/", nullptr, tap(tester_.key(ui::Key("home-connect")))},
      {"/quick-settings", &AppLocalizations::routingQuickSettingsTitle, {}},
      {"/servers", &AppLocalizations::servers,
       tap(tester_.descendant(tester_.key(ui::Key("server:w")), tester_.tooltip("Actions")))},
      {"/servers/add", &AppLocalizations::serversAddTitle, {}},
      {"/servers/edit/w", &AppLocalizations::serversEditTitle, tap(tester_.tooltip("Delete"))},
      {"/routing", &AppLocalizations::routingTitle, {}},
      {"/split-tunneling", &AppLocalizations::miscSplitTunnelTitle, {}},
      {"/settings", &AppLocalizations::settingsTitle, {}},
      {"/mock-location", &AppLocalizations::miscMockLocationTitle, {}},
      {"/premium", &AppLocalizations::navAccount, tap(tester_.text("Sign in / code"))},
      {"/reset-password?token=x", &AppLocalizations::familyResetTitle, {}},
      {"/confirm-login?token=x", &AppLocalizations::familyConfirmLoginTitle, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    window({1280, 720}, false, "en-US");
    ui::Router::of(tester_.element(tester_.key(ui::Key("rail")))).go(c.location);
    settle();
    window({1000, 700}, false, "en-US");
    if (c.act) c.act();
    settle();
    window({1100, 760}, true, "en-US");
    window({600, 800}, true, "ru-RU");
    EXPECT_TRUE(tester_.exists(tester_.text("Главная")));
    if (c.title) EXPECT_TRUE(tester_.exists(tester_.text((*russian.*c.title)())));
    window({1280, 720}, false, "en-US");
    if (c.title) EXPECT_TRUE(tester_.exists(tester_.text((*english.*c.title)())));
    tester_.sendKey(ui::LogicalKey::escape);  // what the action opened
    settle();
  }
}

// A dialog over the home page with a text field and a button, as a remote control meets them.
class AppOkKeyTest : public AppTest {
 protected:
  void SetUp() override {
    noticeSeen();
    show();
    ui::start(ui::showDialog<bool>(
        tester_.element(tester_.key("page:/")), [this](ui::BuildContext&, const ui::Close<bool>&) {
          return ui::AlertDialog(
              {.content = ui::TextField({.onSubmitted = [this](const std::string&) { ++submits_; },
                                         .key = ui::Key("field")}),
               .actions = {ui::TextButton({.onPressed = [this] { ++presses_; },
                                           .child = ui::Text("Go"),
                                           .key = ui::Key("button")})}});
        }));
    tester_.pump();
  }
  void TearDown() override { tester_.tapBarrier(); }

  void press(const std::string& target, ui::LogicalKey key) {
    tester_.element(tester_.key(target)).attachedFocusNode()->requestFocus();
    tester_.pump();
    tester_.sendKey(key);
    tester_.pump();
  }

  int presses_ = 0;
  int submits_ = 0;
};

const std::vector<ui::LogicalKey> kOkKeys{ui::LogicalKey::select, ui::LogicalKey::gameButtonA};

TEST_F(AppOkKeyTest, OkKeysPressTheFocusedButtonOnceAsEnterDoes) {
  std::vector<ui::LogicalKey> keys = kOkKeys;
  keys.push_back(ui::LogicalKey::enter);
  for (ui::LogicalKey key : keys) {
    int before = presses_;
    press("button", key);
    EXPECT_EQ(presses_ - before, 1) << ui::keyName(key);
  }
  EXPECT_TRUE(keyboard_->shownFor.empty());
}

TEST_F(AppOkKeyTest, OkKeysOnATextFieldShowTheKeyboardForItAndDoNotSubmit) {
  for (ui::LogicalKey key : kOkKeys) {
    keyboard_->shownFor.clear();
    press("field", key);
    ASSERT_EQ(keyboard_->shownFor.size(), 1u) << ui::keyName(key);
    EXPECT_EQ(keyboard_->shownFor[0], &tester_.element(tester_.key("field")));
    EXPECT_TRUE(tester_.isFocused(tester_.key("field")));
  }
  EXPECT_EQ(submits_, 0);
  EXPECT_EQ(presses_, 0);
}

// A widget whose first builds throw.
class Fragile : public ui::StatelessWidget {
 public:
  explicit Fragile(int& failuresLeft) : failuresLeft_(failuresLeft) {}
  ui::WidgetPtr build(ui::BuildContext&) const override {
    if (failuresLeft_ > 0) {
      --failuresLeft_;
      throw std::runtime_error("broken row");
    }
    return ui::Text("row shown");
  }

 private:
  int& failuresLeft_;
};

TEST(UiSelfHealScopeTest, AFailedBuildShowsNothingLogsOnceAndRebuildsAtMostThreeTimes) {
  testing::TempDir dir("self-heal");
  ui::WidgetTester tester;
  ErrorReporter reporter;
  auto installed = ui::start(reporter.install({.supportDirectory = [&dir] { return dir.path(); }}));
  tester.pump();
  ASSERT_TRUE(installed.isCompleted());

  int failuresLeft = 5;
  tester.pumpWidget(UiSelfHealScope(reporter, ui::make<Fragile>(failuresLeft)));
  EXPECT_EQ(failuresLeft, 4);
  EXPECT_FALSE(tester.exists(tester.text("row shown")));
  EXPECT_FALSE(tester.exists(tester.kind("error")));

  for (int heal = 1; heal <= 3; ++heal) {
    tester.pump(std::chrono::milliseconds(200 * heal));
    tester.pump();
    EXPECT_EQ(failuresLeft, 4 - heal) << "heal " << heal;
  }
  tester.pump(60s);
  EXPECT_EQ(failuresLeft, 1) << "no fourth rebuild within ten minutes";
  EXPECT_EQ(reporter.uiGeneration().value(), 3);

  std::ifstream log(dir / "ui-errors.log");
  std::string text((std::istreambuf_iterator<char>(log)), {});
  std::size_t records = 0;
  for (std::size_t at = 0; (at = text.find("broken row", at)) != std::string::npos; ++at) ++records;
  EXPECT_EQ(records, 1u) << "repeats within ten seconds are dropped\n" << text;
  tester.pumpWidget(ui::SizedBox());  // the tree lets go of the reporter
}

TEST_F(AppTest, TheHelpDialogShowsItsSixteenPartsAndCloses) {
  noticeSeen();
  show(std::nullopt, {1280, 400});
  ui::BuildContext& context = tester_.element(tester_.key("page:/"));
  auto closed = ui::start(showHowItWorks(context));
  tester_.pump();
  EXPECT_TRUE(tester_.exists(tester_.text("How it works")));
  for (const char* title : {"My folder", "Sync", "Trash", "Floating button",
                            "Voice recorder button", "Text note button"}) {
    EXPECT_TRUE(
        tester_.exists(tester_.descendant(tester_.key("how-it-works"), tester_.text(title))))
        << title;
  }
  EXPECT_TRUE(tester_.exists(tester_.textContaining("Double click — long (scrolling) screenshot")));
  tester_.tap(tester_.text("Close"));
  tester_.pump();
  ASSERT_TRUE(closed.isCompleted());
  EXPECT_EQ(closed.await_resume(), true);
  EXPECT_FALSE(tester_.exists(tester_.key("how-it-works")));
}

}  // namespace
}  // namespace app
