// The client side of the own server page: the connect selector and its button in every state,
// the paste dialog's prefill, and the sheet that picks the internet exit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/features/myserver/my_server_routes.h"
#include "app/features/myserver/my_server_screen_fixture.h"
#include "app/features/providers/routing_providers.h"

namespace app {
namespace {

// Runs the real page against a fake platform: each test puts the selection, the home route, the
// owner and the tunnel status in place, acts through taps or events, and then checks the widgets,
// the stored values and the number of platform calls. The tables run their cases on one open page,
// so state carries over from case to case and call counts keep growing. A case therefore sets what
// it depends on, or states the total expected so far.
constexpr const char* kAuto = "__auto_foreign__";

// An own server's link; with `lan` it names its home network.
std::string linkTo(const std::string& host, bool lan = false) {
  return "vless://11111111-2222-4333-8444-555555555555@" + host +
         ":443?type=tcp&security=reality&pbk=pk&sni=www.microsoft.com" +
         (lan ? "&lan=192.168.1.0%2F24" : "") + "#x";
}

// Turns the page's inputs and outputs into short calls. The ids of A and B are known only after
// addServers has run, so the tables use the letters and idOf translates them.
class MyServerClientTest : public testing::MyServerScreenFixture {
 protected:
  // The ordinary server "nl" first, then the own servers A (no home network) and B.
  void addServers() {
    choice_->resolved = {std::string("nl")};
    // Added before the own servers, so a test that expects A at index 1 also shows that ordinary
    // servers are filtered out rather than merely listed last.
    run(tester_.container().read(serversProvider.notifier())->add(testing::nlServer()));
    a_ = run(proxy().addFromLink(linkTo("a.example"), std::string("Home A")));
    b_ = run(proxy().addFromLink(linkTo("b.example", true), std::string("Home B")));
  }
  // Replaces "A" and "B" by the real ids and passes other ids, such as "nl", through. No name
  // gives an empty string, not an empty optional, so callers that mean "none" have to check first.
  std::string idOf(const std::optional<std::string>& name) const {
    if (name == std::string("A")) return a_;
    if (name == std::string("B")) return b_;
    return name.value_or("");
  }

  void select(const std::optional<std::string>& id) {
    run(tester_.container().read(defaultServerIdProvider.notifier())->set(id));
  }
  std::optional<std::string> selection() {
    return tester_.container().read(defaultServerIdProvider);
  }
  void setHomeRoute(const std::optional<std::string>& id) {
    auto repo = selfRepo();
    run(repo.setHomeRouteServerId(id));
    // The value was written to the repository behind the provider's back; without this the page
    // would keep showing the old route.
    tester_.container().invalidate(homeRouteServerIdProvider);
  }
  std::optional<std::string> homeRoute() { return selfRepo().homeRouteServerId(); }
  void tunnelIs(const char* status) {
    // The status arrives the way the platform reports it, as an event on the channel, so the
    // page's own listening is tested too.
    tester_.platform().eventChannel(testing::kStatusChannel).send(status);
    settle();
  }
  void ownedBy(const std::optional<std::string>& slot) {
    auto repo = tester_.container().read(routingRepositoryProvider);
    run(repo->setVpnOwnerSlot(slot));
  }

  ui::Finder selector() { return tester_.key(ui::Key("connect-target")); }
  std::int64_t shownTarget() { return tester_.node(selector()).props.getInt("selected"); }
  bool buttonReads(const std::string& label) {
    return tester_.exists(
        tester_.descendant(tester_.key(ui::Key("connect-button")), tester_.text(label)));
  }
  void pick(std::int64_t index) {
    // Sends the dropdown's change event directly, without opening its menu. Index 0 is the entry
    // without an own server, 1 is A and 2 is B.
    tester_.send(selector().nodes().front(), ui::EventKind::changed, index);
    settle();
  }
  // Counts since the start of the test, not since the last action, so tests with several steps
  // compare with a count taken before.
  std::size_t callsOf(const char* method) {
    std::size_t n = 0;
    for (const auto& call : tester_.platform().calls()) n += call.method == method;
    return n;
  }

  std::string a_, b_;
};

TEST_F(MyServerClientTest, WithoutOwnServersThereIsNoSelectorAndTheLanNoteFollowsTheSubnets) {
  show();
  EXPECT_FALSE(tester_.exists(selector()));
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("connect-button"))));
  EXPECT_TRUE(tester_.exists(tester_.key(ui::Key("client-empty"))));
  // An empty list has no server without a network, so the note must not show beside the empty
  // text.
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("lan-note"))));

  // Added while the page is already open, so the bar and the rows have to appear through a
  // rebuild.
  addServers();
  settle();
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("client-empty"))));
  // B brings its network in the link, so A alone causes the note, and giving A one below must
  // remove it.
  EXPECT_TRUE(tester_.exists(tester_.key(ui::Key("lan-note")))) << "A has no home network";
  EXPECT_EQ(
      *tester_.node(selector()).props.find("items"),
      ui::Value(ui::List{"Without my server", "Home A\na.example:443", "Home B\nb.example:443"}));
  run(proxy().setLanSubnet(a_, "10.1.0.0/24"));
  settle();
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("lan-note"))));
}

TEST_F(MyServerClientTest, TheButtonFollowsTheTargetTheRouteAndTheTunnel) {
  addServers();
  show();
  struct Case {
    std::optional<std::string> selection;
    std::optional<std::string> home;
    const char* tunnel;
    std::int64_t target;  // 0 without an own server, 1 for A, 2 for B
    const char* label;
  };
  // The rows cover the order of choice: an own selection beats the home route (A over B), the home
  // route beats an ordinary selection (A over "nl"), and with neither the first own server is
  // taken. A running tunnel alone does not give "Disconnect": with the automatic choice and no
  // route the button still reads "Connect".
  const Case cases[] = {
      {kAuto, {}, "disconnected", 0, "Connect"},
      {{}, {}, "disconnected", 1, "Connect to this server"},
      {"B", {}, "disconnected", 2, "Connect to this server"},
      {"nl", "A", "connected", 1, "Disconnect"},
      {"nl", "A", "disconnected", 1, "Connect to this server"},
      {kAuto, {}, "connected", 0, "Connect"},
      {kAuto, "B", "connecting", 2, "Disconnect"},
      {"B", {}, "connecting", 2, "Disconnect"},
      {"A", "B", "connected", 1, "Disconnect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selection.value_or("none") + " home " + c.home.value_or("none") + " " +
                 c.tunnel);
    // An absent selection has to stay absent; passing it through idOf would store an empty string,
    // which is a different state.
    select(c.selection ? std::optional(idOf(c.selection)) : std::nullopt);
    setHomeRoute(c.home ? std::optional(idOf(c.home)) : std::nullopt);
    // Comes last because it settles the page, so the checks see the selection, the route and the
    // status together.
    tunnelIs(c.tunnel);
    EXPECT_EQ(shownTarget(), c.target);
    EXPECT_TRUE(buttonReads(c.label));
    EXPECT_TRUE(tester_.isEnabled(tester_.key(ui::Key("connect-button"))));
  }
}

TEST_F(MyServerClientTest, PickingAnOwnServerOnlyAimsTheButton) {
  addServers();
  select(std::string(kAuto));
  show();
  ASSERT_TRUE(buttonReads("Connect"));
  // Aims at B while the automatic choice is stored, so the label changes but the selection and the
  // platform must not.
  pick(2);
  EXPECT_EQ(shownTarget(), 2);
  EXPECT_TRUE(buttonReads("Connect to this server"));
  EXPECT_EQ(selection(), kAuto);
  EXPECT_EQ(callsOf("startVpn"), 0u);

  tester_.tap(tester_.key(ui::Key("connect-button")));
  settle();
  EXPECT_EQ(callsOf("startVpn"), 1u);
  // B's link names a home network, so pressing the button makes B the home route.
  EXPECT_EQ(homeRoute(), b_) << "B carries only the home network";
}

TEST_F(MyServerClientTest, DisconnectMovesOnlyAnOwnSelectionAway) {
  addServers();
  show();
  struct Case {
    const char* selection;
    const char* home;
    const char* selectionAfter;
  };
  // In the first case A is only the home route, so "nl" stays selected. In the second A is the
  // selection itself and must give way to the automatic choice.
  const Case cases[] = {{"nl", "A", "nl"}, {"A", nullptr, kAuto}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selection);
    select(idOf(c.selection));
    setHomeRoute(c.home ? std::optional(idOf(std::string(c.home))) : std::nullopt);
    tunnelIs("connected");
    ASSERT_TRUE(buttonReads("Disconnect"));
    // Taken anew in each case, because the stops of earlier cases are still in the record.
    const auto stops = callsOf("stopVpn");
    tester_.tap(tester_.key(ui::Key("connect-button")));
    settle();
    EXPECT_EQ(callsOf("stopVpn"), stops + 1);
    EXPECT_EQ(selection(), idOf(std::string(c.selectionAfter)));
    EXPECT_EQ(homeRoute(), c.home ? std::optional(idOf(std::string(c.home))) : std::nullopt)
        << "the home route stays";
  }
}

TEST_F(MyServerClientTest, WithoutMyServerLeavesAnotherAccountsTunnelRunning) {
  addServers();
  show();
  struct Case {
    const char* owner;
    std::size_t stops;
  };
  // With the tunnel recorded for another account no stop may be sent; recorded for this account's
  // own id, it must be stopped once.
  const Case cases[] = {{"another-account", 0}, {nullptr, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner ? c.owner : "this account");
    // The selection and the home route point at different own servers, so the test fails if only
    // one of them is cleared.
    select(a_);
    setHomeRoute(b_);
    tunnelIs("connected");
    ownedBy(c.owner ? std::optional<std::string>(c.owner)
                    : tester_.container().read(routingRepositoryProvider)->getOrCreateClientId());
    const auto stops = callsOf("stopVpn");
    pick(0);
    EXPECT_EQ(callsOf("stopVpn"), stops + c.stops);
    EXPECT_EQ(selection(), kAuto);
    EXPECT_EQ(homeRoute(), std::nullopt);
    EXPECT_FALSE(shows("Could not connect"));
    EXPECT_TRUE(tester_.isEnabled(selector())) << "no longer busy";
  }

  // Still running under the other account: connecting says so and stops nothing.
  tunnelIs("connected");
  // The loop ended with this account as the owner, so the other one has to be recorded again.
  ownedBy(std::string("another-account"));
  const auto stops = callsOf("stopVpn");
  const auto starts = callsOf("startVpn");
  // The earlier pick left the automatic choice and no route, so this button leads through
  // connectWithoutOwnServer rather than to an own server.
  ASSERT_TRUE(buttonReads("Connect"));
  tester_.tap(tester_.key(ui::Key("connect-button")));
  settle();
  EXPECT_TRUE(shows("VPN is already connected under another account — disconnect it first"));
  // The refusal must skip the cleanup that follows other failed connects, as that would stop the
  // other account's tunnel.
  EXPECT_EQ(callsOf("stopVpn"), stops);
  EXPECT_EQ(callsOf("startVpn"), starts);
}

TEST_F(MyServerClientTest, PasteDialogIsPrefilledOnlyWithAServerLinkOrFile) {
  show();
  const std::string conf = "[Interface]\nPrivateKey = k\nAddress = 10.66.0.2/32";
  struct Case {
    ui::Value clipboard;
    std::string prefill;
  };
  // The link is expected without the spaces and the line break around it, and the file with its
  // leading comment line kept. Plain text, a link of another scheme and an empty clipboard leave
  // the field blank.
  const Case cases[] = {
      {"hello", ""},
      {"  " + linkTo("a.example") + "\n", linkTo("a.example")},
      {"# Orvandel Connect\n" + conf + "\n\n", "# Orvandel Connect\n" + conf},
      {"ss://Y2hhY2hhMjA@h:1#x", ""},
      {ui::Value(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clipboard.debugString());
    // Allows exactly one clipboard read for each opening of the dialog, so it is set again in
    // every round.
    EXPECT_CALL(tester_.platform().method(ui::kClipboardChannel, "getText"), Call)
        .WillOnce(::testing::Return(c.clipboard));
    tester_.tap(tester_.key(ui::Key("add-link")));
    settle();
    ASSERT_TRUE(shows("Paste link"));
    EXPECT_EQ(tester_.node(tester_.key(ui::Key("dialog-field"))).props.getString("helper"),
              "vless://… — the link from the “My server” section on that computer");
    EXPECT_EQ(tester_.fieldText(tester_.key(ui::Key("dialog-field"))), c.prefill);
    // Cancelling adds nothing, so the second table starts from zero servers.
    tester_.tap(tester_.text("Cancel"));
    settle();
  }

  struct Saved {
    const char* typed;
    const char* message;
    std::size_t servers;
  };
  // The server counts are totals: blank text and a malformed link leave 0, and the valid link
  // makes 1. Blank text has no message because the dialog's answer is dropped before any link is
  // read.
  const Saved saves[] = {
      {"   \n ", nullptr, 0},
      {"vless://nonsense", "That does not look like a server link", 0},
      {"vless://11111111-2222-4333-8444-555555555555@c.example:443?pbk=k#c", "Server added", 1}};
  for (const auto& s : saves) {
    SCOPED_TRACE(s.typed);
    EXPECT_CALL(tester_.platform().method(ui::kClipboardChannel, "getText"), Call)
        .WillOnce(::testing::Return(ui::Value()));
    tester_.tap(tester_.key(ui::Key("add-link")));
    settle();
    tester_.enterText(tester_.key(ui::Key("dialog-field")), s.typed);
    tester_.tap(tester_.key(ui::Key("dialog-save")));
    settle();
    if (s.message) {
      EXPECT_TRUE(shows(s.message));
    }
    EXPECT_EQ(tester_.container().read(myServerIdsProvider).size(), s.servers);
  }
}

TEST_F(MyServerClientTest, TheExitSheetListsTheOtherServersAndConnectsThroughTheChoice) {
  addServers();
  // Makes A the home route, which is what lets its row name the exit for the other traffic.
  setHomeRoute(a_);
  show();
  open("Home A");
  const auto exitRow = tester_.key(ui::Key("internet-exit:" + a_));
  struct Case {
    const char* choose;  // none dismisses the sheet
    const char* marked;
    std::optional<std::string> selectionAfter;
    const char* exitName;
    std::size_t starts;
  };
  // Each case starts from the selection the one before left, so `marked` repeats the previous
  // choice, and `starts` is the running total. Dismissing first shows that nothing is stored or
  // started, although the automatic entry is marked.
  const Case cases[] = {
      {nullptr, kAuto, std::nullopt, "Auto · foreign", 0},
      {"nl", kAuto, "nl", "NL", 1},
      {"nl", "nl", "nl", "NL", 2},  // the same exit again still connects
      {"__direct__", "nl", "__direct__", "Internet direct", 3},
      {kAuto, "__direct__", kAuto, "Auto · foreign", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choose ? c.choose : "dismissed");
    tester_.tap(exitRow);
    settle();
    // The "nl" entry is in every version of this sheet, so its presence tells whether the sheet is
    // open.
    ASSERT_TRUE(tester_.exists(tester_.key(ui::Key("exit:nl")))) << "the sheet is open";
    EXPECT_TRUE(tester_.isSelected(tester_.key(ui::Key(std::string("exit:") + c.marked))));
    for (const std::string& own : {a_, b_}) {
      EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("exit:" + own)))) << "own servers";
    }
    EXPECT_TRUE(tester_.exists(tester_.text("nl.example.net:443")));
    EXPECT_TRUE(tester_.exists(tester_.descendant(
        tester_.key(ui::Key("exit:__direct__")),
        tester_.text("Regular internet traffic goes directly, not through My Server. Only your "
                     "home network, files, and devices use it. Turn off “Internet through this "
                     "server” and choose “Internet direct” under “Internet through”."))));
    if (c.choose) {
      tester_.tap(tester_.key(ui::Key(std::string("exit:") + c.choose)));
    } else {
      tester_.tapBarrier();
    }
    settle();
    EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("exit:nl")))) << "the sheet closed";
    EXPECT_EQ(selection(), c.selectionAfter);
    EXPECT_EQ(callsOf("startVpn"), c.starts);
    // The row behind the sheet must show the new exit without being reopened.
    EXPECT_TRUE(tester_.exists(tester_.descendant(exitRow, tester_.text(c.exitName))));
    // The switch's subtitle takes the same exit name, so both texts in A's row have to change
    // together.
    EXPECT_TRUE(shows(std::string("Internet goes through “") + c.exitName +
                      "”, while the home network goes through this server"));
  }
}

}  // namespace
}  // namespace app
