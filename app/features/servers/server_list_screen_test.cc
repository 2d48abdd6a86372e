/*
 * Shows the list screen over a seeded store and reads back what a user would see, where the router
 * stands and what was stored. Servers, id lists and groups are written before show, so the first
 * build already has them. Taps that start a connect or a removal are followed by settle before the
 * outcome is checked. The platform's answers are scripted to make connecting fail, which lets the
 * tests check both the message and that the pick remains.
 */
#include <gtest/gtest.h>

#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/features/servers/servers_screen_fixture.h"

namespace app::testing {
namespace {

using ::testing::Return;

// The address is made from the id, so "a" gives "a.example" and a row's subtitle tells which
// server it belongs to.
Server wg(std::string id, std::string name) {
  return WireGuardServer{.id = id,
                         .name = name,
                         .address = id + ".example",
                         .port = 51820,
                         .privateKey = "k",
                         .peerPublicKey = "p"};
}

class ServerListTest : public ServersScreenTest {
 protected:
  // The texts from the first heading on.
  std::vector<std::string> rows() {
    // Cuts off what stands before the first heading, such as the bar's title. The search minds
    // case: "servers" in small letters or "Foreign" starts the result. With no match it is empty.
    auto all = tester.texts();
    auto first = std::find_if(all.begin(), all.end(), [](const std::string& t) {
      return t.find("servers") != std::string::npos || t.find("Foreign") != std::string::npos;
    });
    return {first, all.end()};
  }
};

TEST_F(ServerListTest, NoServersShowTheEmptyNoticeAndTheAddButton) {
  show();
  EXPECT_TRUE(tester.exists(tester.text("No servers")));
  EXPECT_TRUE(tester.exists(tester.text("Tap “Add” to import a config")));
  EXPECT_FALSE(tester.exists(tester.textContaining("Foreign servers")));
  EXPECT_TRUE(tester.isFocused(tester.key(ui::Key("add-server"))));
  tester.tap(tester.key(ui::Key("add-server")));
  EXPECT_EQ(router.location(), "/servers/add");
}

TEST_F(ServerListTest, ForeignServersByGroupInCharacterOrderThenTheRussianOnes) {
  seed({wg("a", "Alpha"), wg("b", "Bravo"), wg("c", "Charlie"), wg("d", "Delta"), wg("e", "Echo"),
        wg("r", "Moscow"),
        VlessServer{.id = "v", .name = "Vless", .address = "v.example", .port = 443}});
  seedIds("skelvan.servers.ru.v1", {"r"});
  // Covers the ways a group can be stored: a plain name, one with blanks around it that must join
  // "Beta", and one of blanks that counts as none. "d" and "v" have no entry at all.
  finish(store->setString("skelvan.servers.groups.v1",
                          R"({"a":"alpha","b":" Beta ","c":"   ","e":"Beta"})"));
  show();
  // Seven servers less the Russian one make the 6. Charlie, Delta and Vless have no group and come
  // first in stored order; "Beta" precedes "alpha" because capitals have lower character codes.
  // The closing "Add" is the floating button.
  std::vector<std::string> wanted{"🌍  Foreign servers",
                                  "6",
                                  "Charlie",
                                  "c.example:51820 • WireGuard",
                                  "Delta",
                                  "d.example:51820 • WireGuard",
                                  "Vless",
                                  "v.example:443 • VLESS",
                                  "Beta",
                                  "(2)",
                                  "Bravo",
                                  "b.example:51820 • WireGuard",
                                  "Echo",
                                  "e.example:51820 • WireGuard",
                                  "alpha",
                                  "(1)",
                                  "Alpha",
                                  "a.example:51820 • WireGuard",
                                  "🇷🇺  Russian servers",
                                  "1",
                                  "Moscow",
                                  "r.example:51820 • WireGuard",
                                  "Add"};
  EXPECT_EQ(rows(), wanted);
  // Dividers only between two rows of one run: none after a run's last row.
  EXPECT_EQ(tester.count(tester.kind("divider")), 3u);
}

TEST_F(ServerListTest, OnlyRussianServersShowNoForeignHeading) {
  seed({wg("r1", "Moscow"), wg("r2", "Kazan")});
  seedIds("skelvan.servers.ru.v1", {"r1", "r2"});
  show();
  EXPECT_FALSE(tester.exists(tester.textContaining("Foreign")));
  EXPECT_TRUE(tester.exists(tester.text("🇷🇺  Russian servers")));
  EXPECT_TRUE(tester.exists(tester.text("2")));
}

TEST_F(ServerListTest, PresetAndOwnServersAreMarkedAndPresetOnesOnlyConnect) {
  // "mo" is in both id lists and shows which mark wins where: the home icon of an own server, but
  // the text and the missing menu of a preset one.
  seed({wg("m", "Managed"), wg("o", "Own"), wg("mo", "Both")});
  seedIds("skelvan.servers.managed.v1", {"m", "mo"});
  seedIds("skelvan.selfserver.my_server_ids.v1", {"o", "mo"});
  show();
  auto row = [&](const char* id) { return tester.key(ui::Key(std::string("server:") + id)); };
  EXPECT_TRUE(tester.exists(tester.descendant(row("m"), tester.text("Preset"))));
  EXPECT_TRUE(tester.exists(tester.descendant(row("m"), tester.icon("verified"))));
  EXPECT_TRUE(tester.exists(tester.descendant(row("m"), tester.icon("play_arrow"))));
  EXPECT_FALSE(tester.exists(tester.descendant(row("m"), tester.tooltip("Actions"))));
  EXPECT_TRUE(tester.exists(
      tester.descendant(row("o"), tester.text("o.example:51820 • WireGuard • My server"))));
  EXPECT_TRUE(tester.exists(tester.descendant(row("o"), tester.icon("home"))));
  EXPECT_TRUE(tester.exists(tester.descendant(row("mo"), tester.icon("home"))));
  EXPECT_TRUE(tester.exists(tester.descendant(row("mo"), tester.text("Preset"))));
  EXPECT_FALSE(tester.exists(tester.descendant(row("mo"), tester.tooltip("Actions"))));

  // An own server that is not preset opens its edit screen on a tap, so the test has to go back to
  // the list before it taps the next row.
  tester.tap(tester.text("Own"));
  EXPECT_EQ(router.location(), "/servers/edit/o");
  router.go("/servers");
  tester.pump();
  // A preset row connects: the picked server becomes the selection even when it fails.
  EXPECT_CALL(tester.platform().method("skelvan/vpn", "prepare"), Call).WillOnce(Return(false));
  // The platform answers false to prepare, so the connect fails after the pick has been stored.
  // The screen stays and shows the general message.
  tester.tap(tester.text("Both"));
  settle();
  EXPECT_EQ(router.location(), "/servers");
  EXPECT_EQ(tester.container().read(defaultServerIdProvider), std::optional<std::string>("mo"));
  EXPECT_TRUE(tester.exists(tester.text("Could not connect")));
}

TEST_F(ServerListTest, ConnectingOverAnotherAccountsTunnelSaysSoAndKeepsThePick) {
  seed({wg("m", "Managed")});
  seedIds("skelvan.servers.managed.v1", {"m"});
  auto& c = tester.container();
  // Makes the running tunnel belong to a different account slot; together with the status
  // "connected" this is what makes the connect refuse.
  finish(c.read(routingRepositoryProvider)->setVpnOwnerSlot("another-slot"));
  EXPECT_CALL(tester.platform().method("skelvan/vpn", "getStatus"), Call)
      .WillRepeatedly(Return("connected"));
  auto status = c.listen(vpnStatusProvider, [](const auto*, const auto&) {});
  // The status arrives asynchronously. The test listens to the provider and waits for its first
  // value, so that the tap meets a tunnel already known to be up.
  ASSERT_TRUE(tester.loop().runUntil([&] { return c.read(vpnStatusProvider).hasValue(); }));
  show();
  tester.tap(tester.text("Managed"));
  settle();
  EXPECT_TRUE(tester.exists(
      tester.text("VPN is already connected under another account — disconnect it first")));
  // The refusal comes after the selection is written, so the tapped server is selected even though
  // nothing was connected.
  EXPECT_EQ(c.read(defaultServerIdProvider), std::optional<std::string>("m"));
}

TEST_F(ServerListTest, APickStillConnectsWhenTheScreenIsLeftBeforeItIsStored) {
  seed({wg("m", "Managed")});
  seedIds("skelvan.servers.managed.v1", {"m"});
  show();
  EXPECT_CALL(tester.platform().method("skelvan/vpn", "prepare"), Call).WillOnce(Return(false));
  tester.tap(tester.text("Managed"));
  // Replaces the screen right after the tap, with no settle in between, so the pick is still under
  // way when its row disappears. The single expected prepare call shows that the connect was
  // reached all the same.
  tester.pumpWidget(ui::SizedBox());
  settle();
  EXPECT_EQ(tester.container().read(defaultServerIdProvider), std::optional<std::string>("m"));
}

TEST_F(ServerListTest, DeletingAsksFirstAndRemovesOnlyTheRecord) {
  seed({wg("a", "Alpha"), wg("b", "Bravo")});
  seedIds("skelvan.servers.ru.v1", {"a"});
  finish(tester.container().read(defaultServerIdProvider.notifier())->set("a"));
  show();
  // Looked up inside the row of "a", as Bravo's row has a button with the same tooltip. It is used
  // for both rounds, first cancelled and then confirmed.
  auto menu = tester.descendant(tester.key(ui::Key("server:a")), tester.tooltip("Actions"));
  tester.tap(menu);
  tester.tap(tester.text("Delete"));
  EXPECT_TRUE(tester.exists(tester.text("Delete “Alpha”?")));
  // The dialog opens with its confirming button focused, so the cancel has to be tapped
  // explicitly.
  EXPECT_TRUE(tester.isFocused(tester.text("Delete")));
  tester.tap(tester.text("Cancel"));
  settle();
  EXPECT_EQ(stored().size(), 2u);

  tester.tap(menu);
  tester.tap(tester.text("Delete"));
  // The first tap on "Delete" picks the menu item, the second confirms in the dialog.
  tester.tap(tester.text("Delete"));
  settle();
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].id(), "b");
  EXPECT_FALSE(tester.exists(tester.text("Alpha")));
  // Removing a server does not tidy up after it: its id stays in the Russian list and as the
  // selection, so code that reads either must cope with an id that has no server.
  EXPECT_EQ(store->getStringList("skelvan.servers.ru.v1"), std::vector<std::string>{"a"});
  EXPECT_EQ(tester.container().read(defaultServerIdProvider), std::optional<std::string>("a"));
}

TEST_F(ServerListTest, TheMenuOpensTheEditScreen) {
  seed({wg("a", "Alpha")});
  show();
  // Edit is reached through the menu here, and must lead to the same place as a tap on the row.
  tester.tap(tester.descendant(tester.key(ui::Key("server:a")), tester.tooltip("Actions")));
  tester.tap(tester.text("Edit"));
  EXPECT_EQ(router.location(), "/servers/edit/a");
}

}  // namespace
}  // namespace app::testing
