/*
 * Follows picks and rotation from the tap to the stored value, the platform calls and the dead
 * marks. The picker tests open a sheet by the picker's key, tap a row by its text and compare the
 * repository and the number of startVpn and stopVpn calls. They use the fixture's own automatic
 * choice, set to resolve to "nl", while the rotation tests at the end let the real one measure
 * hosts with set delays. Work must be finished with run(), settle() or waitFor() before a result
 * is read.
 */
#include "app/features/routing/routing_quick_controls.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/features/routing/routing_widget_fixture.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// The picker tests leave the host at its default; the rotation tests pass one, because there each
// server has to answer for itself.
Server vless(std::string id, std::string name, std::string host = "v.test") {
  return VlessServer{.id = std::move(id),
                     .name = std::move(name),
                     .address = std::move(host),
                     .port = 443,
                     .uuid = "b831381d-6324-4d53-ad4f-8cda48b30811",
                     .security = "reality",
                     .sni = "www.microsoft.com",
                     .publicKey = "pbk",
                     .shortId = "ab"};
}

Server hysteria(std::string id, std::string name, std::string host) {
  return Hysteria2Server{
      .id = std::move(id), .name = std::move(name), .address = std::move(host), .port = 443};
}

// Sets up one server of each sort the pickers tell apart: "nl" is plain, "msk" is marked Russian,
// "wl" is on the whitelist and "de" belongs to the group Germany.
class RoutingQuickControlsTest : public testing::RoutingWidgetFixture {
 protected:
  RoutingQuickControlsTest() {
    addServers({vless("nl", "Amsterdam"), vless("msk", "Moscow"), vless("wl", "Whitelist"),
                vless("de", "Berlin")});
    auto& c = tester_.container();
    run(c.read(ruServerIdsProvider.notifier())->add("msk"));
    run(c.read(whitelistServerIdsProvider.notifier())->add("wl"));
    run(c.read(serverGroupsProvider.notifier())->set("de", "Germany"));
    choice_->resolved = {"nl"};
  }

  void showControls() { show(ui::make<RoutingQuickControls>()); }

  // Opens the picker under `pickerKey` and taps the row showing `row`.
  void pick(const char* pickerKey, const std::string& row) {
    // Both pickers hold a button, so the search is limited to the one under the key. The row is
    // looked up inside the sheet for a like reason: the button behind it may show the same name.
    tester_.tap(tester_.descendant(tester_.key(ui::Key(pickerKey)), tester_.kind("button")));
    tester_.tap(tester_.descendant(tester_.key(ui::Key("server-picker-sheet")), tester_.text(row)));
    settle();
  }

  bool sheetShows(const std::string& text) {
    return tester_.exists(
        tester_.descendant(tester_.key(ui::Key("server-picker-sheet")), tester_.text(text)));
  }

  std::vector<std::string> deadIds() {
    auto ids = repo().getDeadServerIds();
    // Sorted so that the tests need not depend on the order in which marks are stored.
    std::ranges::sort(ids);
    return ids;
  }
  void markDead(const std::string& id) {
    run(tester_.container().read(serverLivenessProvider.notifier())->mark(id, true));
  }
};

TEST_F(RoutingQuickControlsTest,
       EachPickOfTheDefaultSelectionIsStoredWithoutTouchingAStoppedTunnel) {
  struct Case {
    std::string row;
    std::string stored;
  };
  showControls();
  // The picks follow one another on the same page, so each also has to replace the one before.
  // Tokens are stored as such, a group with its name, as in "__group__:Germany", and a server by
  // its id.
  for (const Case& c : std::vector<Case>{{"Bypass VPN", "__direct__"},
                                         {"Auto (all servers)", "__auto_all__"},
                                         {"Auto (foreign)", "__auto_foreign__"},
                                         {"Auto (Russian)", "__auto_ru__"},
                                         {"Germany", "__group__:Germany"},
                                         {"Amsterdam", "nl"},
                                         {"Moscow", "msk"},
                                         {"Whitelist", "wl"}}) {
    pick("picker:all", c.row);
    EXPECT_EQ(repo().getDefaultServerId(), c.stored) << c.row;
  }
  EXPECT_EQ(callCount("stopVpn"), 0u);
  EXPECT_EQ(callCount("startVpn"), 0u);
  EXPECT_TRUE(tester_.exists(tester_.text("Whitelist"))) << "the button names the last pick";
}

TEST_F(RoutingQuickControlsTest, EachPickOfTheDomesticTargetIsStored) {
  struct Case {
    std::string row;
    std::string stored;
  };
  showControls();
  // "Bypass VPN" comes after Moscow because "__direct__" is also the value without any pick; this
  // way finding it proves a write.
  for (const Case& c : std::vector<Case>{{"Auto (Russian)", "__auto_ru__"},
                                         {"Germany", "__group__:Germany"},
                                         {"Moscow", "msk"},
                                         {"Bypass VPN", "__direct__"}}) {
    pick("picker:ru", c.row);
    EXPECT_EQ(repo().getRuRouteTarget(), c.stored) << c.row;
  }
  EXPECT_EQ(callCount("startVpn"), 0u);
}

// Either pick restarts the tunnel, but only the default selection asks for a fresh configuration,
// which is what the fresh column expects.
TEST_F(RoutingQuickControlsTest, APickWhileConnectedRestartsTheTunnelOnce) {
  struct Case {
    const char* picker;
    std::string row;
    bool fresh;
  };
  run(tester_.container().read(defaultServerIdProvider.notifier())->set("de"));
  for (const Case& c :
       std::vector<Case>{{"picker:all", "Amsterdam", true}, {"picker:ru", "Moscow", false}}) {
    showControls();
    run(tester_.container().read(vpnControllerProvider)->connect());
    tunnelIs("connected");
    // Connecting has already called startVpn, so the counts and the list of fresh configurations
    // are taken anew here and the pick is judged by the difference.
    std::size_t stops = callCount("stopVpn");
    std::size_t starts = callCount("startVpn");
    choice_->reprovisioned.clear();

    pick(c.picker, c.row);
    // Waits for the first new start, then settles, so that a second restart would be counted too
    // and break the checks for exactly one.
    EXPECT_TRUE(waitFor([&] { return callCount("startVpn") > starts; })) << c.row;
    settle();
    EXPECT_EQ(callCount("stopVpn"), stops + 1) << c.row;
    EXPECT_EQ(callCount("startVpn"), starts + 1) << c.row;
    EXPECT_EQ(!choice_->reprovisioned.empty(), c.fresh) << c.row;
    EXPECT_EQ(errors_, std::vector<std::string>{});
    // Returns to a stopped state so that the next row connects from the beginning.
    tunnelIs("disconnected");
  }
}

TEST_F(RoutingQuickControlsTest, PickingAServerClearsItsDeadMarkAndTokensLeaveMarksAlone) {
  markDead("nl");
  markDead("msk");
  showControls();
  // An automatic choice, the direct one and a group in turn; none names a server, so both marks
  // must survive.
  pick("picker:all", "Auto (foreign)");
  pick("picker:ru", "Bypass VPN");
  pick("picker:all", "Germany");
  EXPECT_EQ(deadIds(), (std::vector<std::string>{"msk", "nl"}));

  // Each pick clears the mark of its own server and leaves the other, whichever picker it is made
  // in.
  pick("picker:all", "Amsterdam");
  EXPECT_EQ(deadIds(), (std::vector<std::string>{"msk"}));
  pick("picker:ru", "Moscow");
  EXPECT_TRUE(deadIds().empty());
}

// Single servers depend on the account and the bypass entry on the picker, so the four rows cover
// each combination. The group is offered in all of them.
TEST_F(RoutingQuickControlsTest, WhatThePickersListFollowsTheAccountAndThePicker) {
  struct Case {
    bool admin;
    const char* picker;
    bool servers;
    bool bypass;
  };
  for (const Case& c : std::vector<Case>{{true, "picker:all", true, true},
                                         {true, "picker:ru", true, false},
                                         {false, "picker:all", false, true},
                                         {false, "picker:ru", false, false}}) {
    isAdmin_ = c.admin;
    // The account already loaded would otherwise carry over from the previous row; changing
    // isAdmin_ alone does not make the provider read again.
    tester_.container().invalidate(activeAccountProvider);
    showControls();
    settle();
    tester_.tap(tester_.descendant(tester_.key(ui::Key(c.picker)), tester_.kind("button")));
    std::string what = std::string(c.picker) + (c.admin ? " admin" : " user");
    EXPECT_EQ(sheetShows("Amsterdam"), c.servers) << what;
    EXPECT_EQ(sheetShows("Russian servers"), c.servers) << what;
    EXPECT_EQ(sheetShows("Bypass blocking"), c.bypass) << what;
    EXPECT_TRUE(sheetShows("Germany")) << what;
    // Closes the sheet, so that the next row does not search the one opened here.
    tester_.tapBarrier();
  }
}

TEST_F(RoutingQuickControlsTest, ClosingAPickerWithoutAChoiceChangesNothing) {
  run(tester_.container().read(defaultServerIdProvider.notifier())->set("nl"));
  showControls();
  run(tester_.container().read(vpnControllerProvider)->connect());
  tunnelIs("connected");
  std::size_t starts = callCount("startVpn");
  // Closing by the barrier must not count as a pick: the stored default stays "nl", the domestic
  // target keeps its initial "__direct__" and the connected tunnel is not started again.
  for (const char* picker : {"picker:all", "picker:ru"}) {
    tester_.tap(tester_.descendant(tester_.key(ui::Key(picker)), tester_.kind("button")));
    tester_.tapBarrier();
    settle();
  }
  EXPECT_EQ(repo().getDefaultServerId(), "nl");
  EXPECT_EQ(repo().getRuRouteTarget(), "__direct__");
  EXPECT_EQ(callCount("startVpn"), starts);
}

// Rotation runs the real automatic choice; hosts answer on a network without sockets.
class RotateDefaultServerTest : public testing::RoutingWidgetFixture {
 protected:
  std::string rotate() { return run(rotateDefaultServer(tester_.container())); }
  void select(std::string id) {
    std::optional<std::string> value = std::move(id);
    run(tester_.container().read(defaultServerIdProvider.notifier())->set(std::move(value)));
  }
};

TEST_F(RotateDefaultServerTest, WithAnotherServerItSwitchesAndNamesIt) {
  addServers({vless("a", "Alpha", "a.test"), hysteria("b", "Bravo", "b.test")});
  // Both servers answer equally fast, so speed does not favour Bravo; it is chosen because Alpha
  // is the current one.
  network_.answer("a.test", 40ms);
  network_.answer("b.test", 40ms);
  network_.answer("1.1.1.1", 20ms);
  select("a");
  EXPECT_EQ(rotate(), "Переключаю на «Bravo»…");
  EXPECT_EQ(repo().getDefaultServerId(), "b");
}

TEST_F(RotateDefaultServerTest, WithOnlyOneServerItSaysThereIsNoOther) {
  addServers({vless("a", "Alpha", "a.test")});
  // The only server answers, yet it is already selected, so the rotation finds nothing and the
  // default stays as it was.
  network_.answer("a.test", 40ms);
  network_.answer("1.1.1.1", 20ms);
  select("a");
  EXPECT_EQ(rotate(), "Нет другого доступного сервера");
  EXPECT_EQ(repo().getDefaultServerId(), "a");
}

}  // namespace
}  // namespace app
