// The home screen's layout and parts: the state shown, the connect button with the shared busy
// flag, the refresh button, the account line and the cards.

#include "app/features/home/home_layout.h"

#include <gtest/gtest.h>

#include "app/core/vpn/vpn_errors.h"
#include "app/features/home/home_status.h"
#include "app/features/home/home_test_fixture.h"
#include "app/features/premium/account_slot.h"
#include "app/features/providers/floating_button_providers.h"

namespace app::testing {
namespace {

using namespace std::chrono_literals;

// Each test starts with one stored server, "nl", already selected, so the connect button is
// enabled unless the test changes the list or the choice.
class HomeLayoutTest : public HomeFixture {
 protected:
  HomeLayoutTest() {
    addServer(nlServer());
    select("nl");
  }

  ui::Finder key(const char* name) const { return tester_.key(ui::Key(name)); }
  std::string label() { return tester_.node(key("home-status-label")).props.getString("text"); }
  const ui::render::Props& icon() { return tester_.node(key("home-status-icon")).props; }
  bool shows(const std::string& text) { return tester_.exists(tester_.text(text)); }
  bool showsContaining(const std::string& part) {
    return tester_.exists(tester_.textContaining(part));
  }
  // Adds a second slot and returns its id. The active slot is noted before the addition and
  // switched back to afterwards, so the new slot is in the list but not in use, as a tunnel of
  // another account requires.
  std::string otherSlot() {
    auto active = repo().getOrCreateClientId();
    auto other = finish(repo().addAccountSlot());
    finish(repo().switchActiveSlot(active));
    return other;
  }
};

TEST_F(HomeLayoutTest, EveryStateHasItsLabelIconAndColour) {
  const auto scheme = AppTheme::light().colorScheme;
  struct Case {
    const char* status;  // none: no status yet
    const char* label;
    bool filled;
    ui::Color colour;
  };
  // The case without a status has to come first: once a state has been reported, the loop has no
  // way back to none. The closing "disconnected" then checks that the page also returns from an
  // error to its resting look.
  const Case cases[] = {
      {nullptr, "Disconnected", false, scheme.outline},
      {"connecting", "Connecting…", false, kStatusAmber},
      {"connected", "Connected", true, kStatusGreen},
      {"paused", "Paused", false, kStatusAmber},
      {"error", "Error", false, scheme.error},
      {"disconnected", "Disconnected", false, scheme.outline},
  };
  show(HomeLayout());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status ? c.status : "no status");
    if (c.status) tunnel(c.status);
    EXPECT_EQ(label(), c.label);
    EXPECT_EQ(icon().getString("name"), "cloud");
    EXPECT_EQ(icon().getBool("outlined"), !c.filled);
    // The node carries the colour as an integer, so the expected ARGB value is widened to the same
    // type.
    EXPECT_EQ(icon().getInt("color"), std::int64_t(c.colour.argb));
    EXPECT_EQ(icon().getDouble("size"), 96);
  }
}

TEST_F(HomeLayoutTest, TheConnectButtonSaysWhatItWillDo) {
  show(HomeLayout());
  EXPECT_TRUE(shows("Connect"));
  tunnel("connected");
  EXPECT_TRUE(shows("Disconnect"));
  EXPECT_FALSE(shows("Connect"));
  EXPECT_FALSE(showsContaining("VPN is paused"));
  // A paused tunnel still exists, so the button goes on offering to end it; only the icon and the
  // added note tell it apart from a connected one.
  tunnel("paused");
  EXPECT_TRUE(shows("Disconnect"));
  EXPECT_TRUE(showsContaining("VPN is paused"));
  EXPECT_EQ(tester_.node(tester_.descendant(key("home-disconnect"), tester_.kind("icon")))
                .props.getString("name"),
            "pause_circle");
  tester_.tap(key("home-disconnect"));
  // The tap only starts the stop, so the test waits for the call to reach the program.
  EXPECT_TRUE(until([&] { return callsOf("stopVpn") == 1; }));
}

TEST_F(HomeLayoutTest, TheConnectButtonNeedsServersAndAChoice) {
  struct Case {
    bool servers;
    std::optional<std::string> selection;
    bool enabled;
    const char* hint;  // none: no hint
  };
  // In the first case the selected "nl" is gone along with the list, yet the hint asks for a
  // server to be added: an empty list goes before a missing choice. An id that is not in the list,
  // "gone", is treated like no choice, while automatic and group choices need no match.
  const Case cases[] = {
      {false, "nl", false, "Add a server on the \"Servers\" tab"},
      {true, "gone", false, "Select a server above"},
      {true, std::nullopt, false, "Select a server above"},
      {true, "__auto_foreign__", true, nullptr},
      {true, "__group__:NL", true, nullptr},
      {true, "nl", true, nullptr},
  };
  show(HomeLayout());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selection.value_or("none"));
    if (!c.servers) finish(container().read(serversProvider.notifier())->remove("nl"));
    // The first case emptied the list; the server is put back once, and the later cases find it
    // there.
    if (c.servers && container().read(serversProvider).empty()) addServer(nlServer());
    select(c.selection);
    tester_.pump();
    EXPECT_EQ(tester_.isEnabled(key("home-connect")), c.enabled);
    // Both hints are checked in every case, so a wrong hint fails as well as a missing one. The
    // test for null has to come first, because a std::string must not be built from a null
    // pointer.
    EXPECT_EQ(showsContaining("Add a server"), c.hint && std::string(c.hint).starts_with("Add"));
    EXPECT_EQ(shows("Select a server above"), c.hint && std::string(c.hint).starts_with("Select"));
  }
}

TEST_F(HomeLayoutTest, AConnectRunsOnceWithBothControlsShowingIt) {
  // The hanging request holds the connect open between the press and the start, which leaves time
  // to look at both controls.
  choice_->reprovisionHangs = true;
  show(HomeLayout());
  tester_.tap(key("home-connect"));
  // Checked straight after the tap, with no wait: the flag has to be up before anything slow
  // begins, or a second press could start another connect.
  EXPECT_TRUE(busy());
  EXPECT_TRUE(shows("Connecting…"));
  EXPECT_FALSE(tester_.isEnabled(key("home-connect")));
  EXPECT_TRUE(shows("Cancel connection"));
  ASSERT_TRUE(until([&] { return choice_->reprovisioned.size() == 1; }));

  // The connect goes on with the stored configuration once the fresh one takes too long.
  tester_.pump(30s);
  EXPECT_TRUE(until([&] { return !busy(); }));
  EXPECT_EQ(callsOf("startVpn"), 1u);
  // The flag is down by now, so this "Connecting…" comes from the reported state alone.
  tunnel("connecting");
  EXPECT_TRUE(shows("Connecting…")) << "a connect of the app's own shows too";
  tester_.tap(key("home-cancel-connect"));
  EXPECT_FALSE(busy());
  EXPECT_TRUE(until([&] { return callsOf("stopVpn") == 1; }));
}

// The daemon hears of the start only after the server choice and a fresh configuration, and a
// repair first stops the tunnel: the headline says "Connecting…" from the press on.
TEST_F(HomeLayoutTest, TheHeadlineSaysConnectingFromThePressOnAlsoDuringARepair) {
  // As the fresh configuration never arrives, the connect cannot reach the daemon yet, and the
  // headline can only follow the busy flag.
  choice_->reprovisionHangs = true;
  show(HomeLayout());
  tester_.tap(key("home-connect"));
  EXPECT_EQ(label(), "Connecting…");
  ASSERT_TRUE(until([&] { return choice_->reprovisioned.size() == 1; }));
  EXPECT_EQ(label(), "Connecting…") << "before the daemon has the start";
  tester_.pump(30s);
  ASSERT_TRUE(until([&] { return !busy(); }));
  tunnel("connected");
  EXPECT_EQ(label(), "Connected");

  // The tunnel is still reported as connected here, so the change of headline shows that the flag
  // goes before the tunnel's own state.
  tester_.tap(key("home-refresh"));
  EXPECT_EQ(label(), "Connecting…");
  EXPECT_FALSE(tester_.isEnabled(key("home-connect")));
  tunnel("disconnected");  // the repair's stop
  EXPECT_EQ(label(), "Connecting…");
  EXPECT_FALSE(tester_.isEnabled(key("home-connect")));
  // The repair hits the same hanging request, and moving time on lets it give up waiting.
  tester_.pump(30s);
  EXPECT_TRUE(until([&] { return !busy(); })) << "the flag comes down when the repair ends";
  // No state was reported after the repair's stop, so the headline falls back to "Disconnected" as
  // soon as the flag no longer covers it.
  EXPECT_EQ(label(), "Disconnected");
}

TEST_F(HomeLayoutTest, AFailedConnectClearsTheFlagAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(HomeLayoutTest&)> arrange;
    const char* message;
  };
  // The cases fail at successive stages: the permission, the choice of a server, and the start
  // itself. Each must clear the flag, show its message and leave the button ready for another try.
  const Case cases[] = {
      {"refused", [](HomeLayoutTest& t) { t.prepareAnswers(false); }, "VPN permission not granted"},
      {"no servers in scope",
       [](HomeLayoutTest& t) {
         t.select("__auto_ru__");
         // An empty optional is the scripted answer for a choice that finds no server.
         t.choice_->resolved = {std::nullopt};
       },
       "No servers available in the selected mode — pick another server or country"},
      {"program failed",
       [](HomeLayoutTest& t) {
         // The expectation allows one start only, so a silent second attempt would fail the test.
         EXPECT_CALL(t.platform().method(kVpnChannel, "startVpn"), Call)
             .WillOnce(::testing::Throw(ui::PlatformException{"start_failed", "timeout", {}}));
       },
       "Error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the case before arranged: a refused permission or an automatic selection would
    // otherwise stop this connect early, for the wrong reason.
    prepareAnswers(true);
    select("nl");
    c.arrange(*this);
    show(HomeLayout());
    tester_.tap(key("home-connect"));
    EXPECT_TRUE(until([&] { return !busy(); }));
    EXPECT_TRUE(showsContaining(c.message));
    EXPECT_TRUE(tester_.isEnabled(key("home-connect")));
    // Gives the message time to go, so that the next case does not start with it on screen.
    tester_.pump(10s);
  }
}

TEST_F(HomeLayoutTest, AButtonGoneBeforeItsConnectEndsTellsNothingButClearsTheFlag) {
  // The start is made to fail because only a failure would have something to tell the user.
  EXPECT_CALL(platform().method(kVpnChannel, "startVpn"), Call)
      .WillOnce(::testing::Throw(ui::PlatformException{"start_failed", "timeout", {}}));
  // Holds the connect at the choice of a server, so the page can be left while it is under way.
  choice_->resolveHangs = true;
  select("__auto_foreign__");
  choice_->resolved = {"nl"};
  show(HomeLayout());
  tester_.tap(key("home-connect"));
  EXPECT_TRUE(busy());
  // Without this wait the page might be gone before the connect has reached the choice, and the
  // test would not cover a button that disappears halfway.
  ASSERT_TRUE(until([&] { return !choice_->resolveRequests.empty(); }));
  router_->go("/settings");
  tester_.pump();
  choice_->releaseHangingWork();
  EXPECT_TRUE(until([&] { return !busy(); }));
  settle();
  // Shows that the connect went on without its button as far as the failing start; otherwise the
  // missing error message below would prove nothing.
  EXPECT_EQ(callsOf("startVpn"), 1u);
  EXPECT_TRUE(shows("Settings page"));
  EXPECT_FALSE(showsContaining("Error"));
}

TEST_F(HomeLayoutTest, ATunnelOfAnotherSlotShowsAsSuchAndTheHomeScreenAsDisconnected) {
  const std::string other = otherSlot();
  // The owner is set before the tunnel comes up, since the page looks the owner up only when it
  // builds.
  finish(repo().setVpnOwnerSlot(other));
  show(HomeLayout());
  tunnel("connected");
  EXPECT_EQ(label(), "Connected on another account");
  // The tunnel is connected, which would give a filled icon; the outline shows that the icon
  // follows the displayed state and not the raw one.
  EXPECT_TRUE(icon().getBool("outlined"));
  EXPECT_TRUE(shows("Connect")) << "the button offers this slot's connect";
  EXPECT_TRUE(shows("Account: " + AccountSlot{other, "", ""}.display()));
  EXPECT_FALSE(tester_.exists(key("home-refresh")));
  EXPECT_TRUE(tester_.exists(key("home-remote-folder"))) << "the raw state counts there";

  // A slot that left the list is named by its client id.
  finish(repo().setVpnOwnerSlot("f00dfeed-0000-4000-8000-000000000000"));
  // The new state also makes the page build again and pick up the changed owner. Another slot's
  // tunnel gets the same headline while connecting as when connected.
  tunnel("connecting");
  EXPECT_EQ(label(), "Connected on another account");
  EXPECT_TRUE(shows("Account: f00dfeed-0000-4000-8000-000000000000"));
}

TEST_F(HomeLayoutTest, ConnectingOverAnotherSlotsTunnelAsksBeforeTakingItOver) {
  const std::string other = otherSlot();
  finish(repo().setVpnOwnerSlot(other));
  show(HomeLayout());
  tunnel("connected");
  // Matches only the fixed part of the question, so the wait does not depend on how the account is
  // named; the full text is checked once below.
  auto asked = [&] { return showsContaining("is currently connected"); };

  tester_.tap(key("home-connect"));
  ASSERT_TRUE(until(asked));
  EXPECT_TRUE(shows("Account " + AccountSlot{other, "", ""}.display() +
                    " is currently connected. Disconnect it and connect this one?"));
  EXPECT_TRUE(busy()) << "the flag stays up while the question is open";
  tester_.tap(tester_.text("Cancel"));
  EXPECT_TRUE(until([&] { return !busy(); }));
  settle();
  // Both are counts, so the sum is zero only if neither call was made: cancelling must leave the
  // other account's tunnel and its ownership alone.
  EXPECT_EQ(callsOf("stopVpn") + callsOf("startVpn"), 0u);
  EXPECT_EQ(repo().getVpnOwnerSlot(), other);

  tester_.tap(key("home-connect"));
  ASSERT_TRUE(until(asked));
  tester_.tap(tester_.text("Switch"));
  // Waits for the flag too, as the connect may still have work to do after the start was sent.
  ASSERT_TRUE(until([&] { return callsOf("startVpn") == 1 && !busy(); }));
  // Counts alone could not show that the old tunnel is stopped before the new one starts, so the
  // two calls are collected in the order they were made.
  std::vector<std::string> order;
  for (const auto& call : platform().calls()) {
    if (call.method == "stopVpn" || call.method == "startVpn") order.push_back(call.method);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"stopVpn", "startVpn"}));
  // The takeover has to move the ownership to the active slot; otherwise the page would go on
  // showing this tunnel as another account's.
  EXPECT_EQ(repo().getVpnOwnerSlot(), repo().getOrCreateClientId());
  EXPECT_EQ(choice_->reprovisioned, std::vector<std::string>{"nl"}) << "a fresh configuration";
}

TEST_F(HomeLayoutTest, AnAutomaticConnectNeverAsksToTakeOver) {
  const std::string other = otherSlot();
  finish(repo().setVpnOwnerSlot(other));
  show(HomeLayout());
  tunnel("connected");
  // The connect has to end by itself: with a question open and nobody to answer it, finish would
  // not get a result.
  finish(container().read(vpnControllerProvider)->connect({.userInitiated = false}));
  settle();
  EXPECT_FALSE(showsContaining("is currently connected"));
  EXPECT_EQ(callsOf("startVpn"), 0u);
  EXPECT_EQ(repo().getVpnOwnerSlot(), other);
}

TEST_F(HomeLayoutTest, TheAccountLineNeedsTwoSlots) {
  account_ = BillingAccount{.email = "  me@example.org "};
  show(HomeLayout());
  tunnel("connected");
  EXPECT_FALSE(tester_.exists(key("home-account-line")));
  // The returned id is not needed; a second slot in the list is enough to make the line appear. No
  // owner is set, so the tunnel counts as this account's and is named by its address.
  otherSlot();
  show(HomeLayout());
  EXPECT_TRUE(shows("Account: me@example.org"));
}

TEST_F(HomeLayoutTest, ARepairThatFailsOutrightFreesTheRefreshButton) {
  show(HomeLayout());
  tunnel("connected");
  ASSERT_TRUE(tester_.exists(key("home-refresh")));
  // The repair restarts the tunnel, and the program refuses the restart.
  prepareAnswers(false);
  tester_.tap(key("home-refresh"));
  EXPECT_TRUE(until([&] { return shows("Couldn't repair — server unavailable."); }));
  // The button must come back after a failure, or the user could not try the repair again.
  EXPECT_TRUE(tester_.isEnabled(key("home-refresh")));

  // The service hands out a fresh configuration of this device.
  prepareAnswers(true);
  // The path contains this device's client id, so the answer serves only a request made for the
  // active slot.
  service_.setJsonReply(
      "POST", "/app/devices/" + repo().getOrCreateClientId() + "/reprovision", 200,
      R"({"config": "[Interface]\nPrivateKey = gNTyQZTW4HCyTxtbIOZm++mSuiEW07MVJbIM3CRfKVI=\n)"
      R"(Address = 10.8.0.9/32\n[Peer]\nPublicKey = C7WLwMsus9/1GHHoBYjfVcC3XS0qL4ifrWXE4h8bElk=\n)"
      R"(Endpoint = wg.example.net:51820\n"})");
  // Lets the failure message go before the second try.
  tester_.pump(10s);
  tester_.tap(key("home-refresh"));
  // Each poll also moves virtual time by 500 ms, so that whatever waits on the clock before the
  // message can go on.
  EXPECT_TRUE(until([&] {
    tester_.pump(500ms);
    return shows("Repairing the connection…");
  }));
}

TEST_F(HomeLayoutTest, TheCardsShowOnlyWhatTheyHave) {
  // The message is expected with its outer spaces kept, whereas one made up of spaces alone,
  // further down, counts as no message.
  notice_ = SystemMessage{.active = true, .text = " Maintenance tonight "};
  UpdateInfo info;
  info.versionName = "2.3.0";
  info.isBeta = true;
  update_ = UpdateCheck{.available = true, .info = info};
  show(HomeLayout());
  EXPECT_TRUE(shows(" Maintenance tonight "));
  EXPECT_TRUE(shows("Version 2.3.0 (beta) available"));
  // Hiding takes effect at once, although the update itself is still available.
  tester_.tap(key("home-update-hide"));
  EXPECT_FALSE(tester_.exists(key("home-update-banner")));

  notice_ = SystemMessage{.active = true, .text = "   "};
  // The test changes the value behind the provider's back; only invalidating it makes the card ask
  // again.
  container().invalidate(systemMessageProvider);
  tester_.pump();
  EXPECT_FALSE(tester_.exists(key("home-system-message")));
}

TEST_F(HomeLayoutTest, AdministratorsSeeTheServerInUse) {
  account_ = BillingAccount{.email = "admin@example.org", .isAdmin = true};
  struct Case {
    std::optional<std::string> selection;
    const char* shown;
  };
  // A single server is shown by name and protocol, an automatic choice by its mode, and a direct
  // connection, which uses no server, by a dash.
  const Case cases[] = {
      {"nl", "Server: NL · VLESS"},
      {"__auto_foreign__", "Server: Auto · foreign"},
      {"__direct__", "Server: —"},
  };
  show(HomeLayout());
  tunnel("connected");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    select(c.selection);
    tester_.pump();
    // Exactly one match is asked for, so a badge drawn twice would fail too.
    EXPECT_EQ(tester_.count(tester_.text(c.shown)), 1u);
  }
}

TEST_F(HomeLayoutTest, TheTitleBarSwitchFollowsTheFloatingButtonSetting) {
  show(HomeLayout());
  // Looks the icon up again at each call, because the switch redraws it; a node kept from before
  // the tap could show the old look.
  auto switchIcon = [&] {
    return tester_.node(tester_.descendant(key("home-floating-switch"), tester_.kind("icon")))
        .props;
  };
  EXPECT_TRUE(switchIcon().getBool("outlined"));
  tester_.tap(key("home-floating-switch"));
  // The tap starts the toggle as a task of its own, so the setting changes only some time later.
  ASSERT_TRUE(until([&] { return container().read(floatingButtonProvider); }));
  EXPECT_FALSE(switchIcon().getBool("outlined"));
  EXPECT_EQ(switchIcon().getInt("color"), std::int64_t(AppTheme::light().colorScheme.primary.argb));
}

TEST_F(HomeLayoutTest, BackIsRefusedWhileTheTunnelRunsAndSendsTheWindowAway) {
  show(HomeLayout());
  // With the tunnel down the page lets the pop through, and as the only page it has nothing to go
  // back to.
  EXPECT_FALSE(router_->handleBack()) << "left to the shell";
  tunnel("connected");
  // The router reports Back as handled although no page was closed: the refused pop is what asks
  // the program to move the window away.
  EXPECT_TRUE(router_->handleBack());
  EXPECT_TRUE(until([&] { return callsOf("moveToBackground") == 1; }));
  // The home page has to stay where it is, so that it is there when the window returns.
  EXPECT_EQ(router_->location(), "/");
}

}  // namespace
}  // namespace app::testing
