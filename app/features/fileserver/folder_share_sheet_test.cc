#include "app/features/fileserver/folder_share_sheet.h"

#include <fstream>

#include "app/features/fileserver/file_server_screen_fixture.h"
#include "app/features/fileserver/viewers/viewer_links.h"
#include "tests/support/fake_relay_host.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/text.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// The shares go in unsorted, so the expected order has to come from subfolderShares(). "a/b" sorts
// before "ab" because '/' is a lower character than 'b'.
TEST(FolderShareSheet, SubfolderLinksAreThoseBelowSortedBySubpath) {
  FileServerState state;
  for (const char* sub : {"c", "a/b", "a", "ab"}) {
    state.shares.push_back({.id = std::string("id-") + sub, .subpath = sub, .token = "t"});
  }
  auto subpaths = [](const std::vector<FolderShare>& shares) {
    std::vector<std::string> out;
    for (const auto& s : shares) out.push_back(s.subpath);
    return out;
  };
  EXPECT_EQ(subpaths(subfolderShares(state, "", "")),
            (std::vector<std::string>{"a", "a/b", "ab", "c"}));
  // Below "a" there is only "a/b": "ab" starts with the same letter but has no separator after it,
  // and "a" is the folder's own share. A bare prefix test would let "ab" through.
  EXPECT_EQ(subpaths(subfolderShares(state, "a", "id-a")), (std::vector<std::string>{"a/b"}));
  EXPECT_TRUE(subfolderShares(state, "c", "id-c").empty());
}

class FolderShareSheetTest : public testing::FileServerScreenFixture {
 protected:
  // Reads the checked state from the switch found beneath the keyed widget.
  bool readOnlyShown() {
    return tester_.isChecked(
        tester_.descendant(tester_.key(ui::Key("share-read-only")), tester_.kind("switch")));
  }
  // The share's link once its agent reports a connection, else "Connecting…".
  bool showsLinkOrConnecting() {
    // The agent may or may not have connected by the time of the check, so either text counts. The
    // emptiness test has to come before shares[0].
    const auto& shares = controller()->state().shares;
    return tester_.exists(tester_.text("Connecting…")) ||
           (!shares.empty() &&
            tester_.exists(tester_.text(controller()->state().shareUrl(shares[0]))));
  }
  FolderShareSheetTest() {
    // No preferred relay: nothing is looked up outside loopback.
    service_.setJsonReply("GET", std::string("/app/account/") + kSlot, 200, R"({
      "email": "anna@example.com",
      "devices": [{"device_id": 11, "name": "laptop", "ip": "10.8.0.2", "is_current": true}]})");
  }

  // The path is captured by value at each level, since the builder and the press handler can run
  // after this function has returned.
  void openSheet(const fs::path& path) {
    show([path] {
      return ui::make<ui::Consumer>([path](ui::BuildContext& context, ui::WidgetRef&) {
        return ui::Column(ui::FlexArgs{
            .children = {ui::TextButton({.onPressed =
                                             [path, page = ui::SafeContext(context)] {
                                               // The sheet's task ends only when the sheet closes,
                                               // so it is spawned and the press handler returns at
                                               // once.
                                               ui::spawnFor(page, [path](ui::SafeContext c) {
                                                 return openShareSheet(c, path.string());
                                               });
                                             },
                                         .child = ui::Text("share"),
                                         .key = ui::Key("share")}),
                         ShareLinksPanel()},
            .mainAxisSize = ui::MainAxisSize::min});
      });
    });
    tester_.tap(tester_.key(ui::Key("share")));
    settle();
  }
};

// At the root the switch stands for the server's own config.readOnly, so it is there and off
// before any share exists. The wait covers both the state and the drawn switch, because the redraw
// follows the change.
TEST_F(FolderShareSheetTest, TheRootShowsTheServerWideSwitchEvenWithoutAShare) {
  runServer();
  openSheet(folder_);
  EXPECT_TRUE(tester_.exists(tester_.text("My folder")));
  EXPECT_TRUE(tester_.exists(tester_.key(ui::Key("share-read-only"))));
  EXPECT_FALSE(readOnlyShown());
  EXPECT_TRUE(tester_.exists(tester_.textContaining("The main folder is already accessible")));
  tester_.tap(tester_.key(ui::Key("share-read-only")));
  EXPECT_TRUE(waitFor([this] { return controller()->state().config.readOnly && readOnlyShown(); }));
}

TEST_F(FolderShareSheetTest, ASubFolderGoesFromNoShareToConnectingAndBack) {
  fs::create_directories(folder_ / "docs");
  runServer();
  openSheet(folder_ / "docs");
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("share-read-only"))));
  EXPECT_TRUE(tester_.exists(tester_.textContaining("isn’t shared yet")));

  tester_.tap(tester_.key(ui::Key("share-open")));
  ASSERT_TRUE(waitFor([this] { return showsLinkOrConnecting(); }))
      << ::testing::PrintToString(tester_.texts());
  ASSERT_EQ(controller()->state().shares.size(), 1u);
  EXPECT_TRUE(controller()->state().shares[0].readOnly);
  EXPECT_TRUE(readOnlyShown());
  // A copy of the token, to compare after the state has moved on.
  const std::string token = controller()->state().shares[0].token;

  // Refreshing asks first. Answering no has to leave the token as it was, or links already handed
  // out would stop working.
  tester_.tap(tester_.key(ui::Key("share-refresh")));
  tester_.pump();
  tester_.tap(tester_.key(ui::Key("share-refresh-no")));
  settle();
  EXPECT_EQ(controller()->state().shares[0].token, token);

  // This was the only share, so closing it also closes the sheet and leaves the links panel with
  // nothing to show.
  tester_.tap(tester_.key(ui::Key("share-close")));
  ASSERT_TRUE(waitFor([this] { return controller()->state().shares.empty(); }));
  settle();
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("share-close"))));
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("share-links-panel"))));
}

// The sheet against the relay host's stand-in: the link it shows is the one the world reaches.
class FolderShareLinkTest : public FolderShareSheetTest {
 protected:
  // Runs before the test body calls runServer(), so the relay address and the CA file are in place
  // by then. One file lies inside docs and one beside it, which lets a listing show where the
  // share ends.
  FolderShareLinkTest() {
    relay_ = relayHost_.address();
    std::ofstream(dir_ / "ca.pem") << test_support::testCa().certificatePem();
    fs::create_directories(folder_ / "docs");
    std::ofstream(folder_ / "docs" / "a.txt") << "inside";
    std::ofstream(folder_ / "secret.txt") << "outside";
  }

  // The link the sheet shows for the folder's share; empty while it shows none.
  std::string shownLink() {
    // The link is worked out from the state but returned only if the sheet has a copy button keyed
    // with it. While the state has a new token and the sheet still shows the old link, the answer
    // is therefore empty.
    const auto& shares = controller()->state().shares;
    if (shares.empty()) return "";
    const std::string link = controller()->state().shareUrl(shares[0]);
    return tester_.exists(tester_.key(ui::Key("share-copy:" + link))) ? link : "";
  }
  // Once the relay has taken an agent for the share's current token.
  bool agentReached() {
    // Counting agents is not enough: after a renewal an agent with the former token could still be
    // listed, so the current token has to be among the connections.
    const auto& shares = controller()->state().shares;
    if (shares.empty() || relayHost_.agentsConnected() == 0) return false;
    for (auto& query : relayHost_.agentConnections()) {
      if (query["token"] == shares[0].token) return true;
    }
    return false;
  }
  // What curl prints for a request through the relay, which only the test's CA vouches for.
  std::string viaRelay(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--cacert", (dir_ / "ca.pem").string()});
    return curl(std::move(arguments));
  }
  // Drops the body and has curl print just the status code, for example "403".
  std::string status(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-o", "/dev/null", "-w", "%{http_code}"});
    return viaRelay(std::move(arguments));
  }

  // Built before this class's constructor body, which asks it for its address.
  test_support::FakeRelayHost relayHost_;
};

TEST_F(FolderShareLinkTest, ALinkOpensOnlyItsFolderUntilRenewedOrClosed) {
  runServer();
  openSheet(folder_ / "docs");
  // Whether the share's agent counted as connected in each state the sheet was drawn from.
  std::vector<bool> connected;
  // Listening starts before the tap, so the first state that holds the share is not missed. It is
  // cancelled before the renewal below can add more states.
  auto states = controller()->changes().listen([&connected](const FileServerState& state) {
    if (state.shares.empty()) return;
    auto status = state.shareStatus.find(state.shares[0].id);
    connected.push_back(status != state.shareStatus.end() && status->second.connected);
  });
  tester_.tap(tester_.key(ui::Key("share-open")));
  ASSERT_TRUE(waitFor([this] { return !shownLink().empty(); }))
      << ::testing::PrintToString(tester_.texts());
  states.cancel();
  // The share came first, its agent after it was stored: "Connecting…" until then.
  ASSERT_FALSE(connected.empty());
  EXPECT_FALSE(connected.front());
  EXPECT_TRUE(connected.back());
  EXPECT_TRUE(readOnlyShown());
  EXPECT_FALSE(tester_.exists(tester_.text("Connecting…")));
  const std::string link = shownLink();
  // The sheet can show the link before the relay host lists the agent, and the curl requests below
  // need that agent.
  ASSERT_TRUE(waitFor([this] { return agentReached(); }));

  // Copy and share hand out exactly the link.
  EXPECT_CALL(tester_.platform().method(ui::kClipboardChannel, "setText"),
              Call(ui::Value(ui::Map{{"text", link}})));
  tester_.tap(tester_.key(ui::Key("share-copy:" + link)));
  EXPECT_TRUE(waitFor([this] { return tester_.exists(tester_.text("Copied")); }));
  // The expectation has to be set before the tap that triggers the call.
  EXPECT_CALL(tester_.platform().method("skelvan/vpn", "openUrl"),
              Call(ui::Value(ui::Map{{"url", mailtoFor(link, "Orvandel Connect remote access")}})))
      .WillOnce(::testing::Return(true));
  tester_.tap(tester_.key(ui::Key("share-share:" + link)));
  settle();
  tester_.tap(tester_.key(ui::Key("share-qr:" + link)));
  settle();
  EXPECT_TRUE(tester_.exists(tester_.key(ui::Key("credential-qr")))) << "the QR dialog";
  tester_.tap(tester_.text("Done"));
  settle();

  // Depth 1 asks for the folder and its direct children, so a.txt has to appear and its parent's
  // secret.txt must not.
  const std::string listing = viaRelay({"-X", "PROPFIND", "-H", "Depth: 1", link});
  EXPECT_NE(listing.find("a.txt"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("secret.txt"), std::string::npos) << listing;
  EXPECT_EQ(viaRelay({link + "a.txt"}), "inside");
  // Read-only, as a new share is.
  EXPECT_EQ(status({"-T", (folder_ / "secret.txt").string(), link + "new.txt"}), "403");
  // The refusal must also leave nothing on the disk, whatever the status said.
  EXPECT_FALSE(fs::exists(folder_ / "docs" / "new.txt"));

  tester_.tap(tester_.key(ui::Key("share-refresh")));
  tester_.pump();
  tester_.tap(tester_.key(ui::Key("share-refresh-yes")));
  // The link is empty for a moment while the token changes, so the wait asks for one that is both
  // present and different.
  ASSERT_TRUE(waitFor([&] { return !shownLink().empty() && shownLink() != link; }))
      << ::testing::PrintToString(tester_.texts());
  const std::string renewed = shownLink();
  ASSERT_TRUE(waitFor([this] { return agentReached(); }));
  EXPECT_NE(status({link + "a.txt"}), "200") << "the old link is dead";
  EXPECT_EQ(status({renewed + "a.txt"}), "200");

  tester_.tap(tester_.key(ui::Key("share-close")));
  ASSERT_TRUE(waitFor([this] { return controller()->state().shares.empty(); }));
  settle();
  EXPECT_FALSE(controller()->shareForPath((folder_ / "docs").string())) << "the folder's mark";
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("share-close")))) << "the sheet closed";
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("share-links-panel"))));
  // Closing has to end the renewed link too; the exact status is left open, as only 200 would mean
  // it still works.
  EXPECT_NE(status({renewed + "a.txt"}), "200");
}

}  // namespace
}  // namespace app
