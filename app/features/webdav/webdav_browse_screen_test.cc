/*
 * Drives the remote browser through its widgets against running WebDAV servers, then checks both
 * what the page shows and what lies on disk. Most tests put files under root_, open the page with
 * browse(), and tap, drop or press keys as a user would. Listings and transfers finish later, on
 * the loop, so a step that waits for the server is followed by settle or settleOn, while menus,
 * dialogs and selection need just a pump. Other tests start nginx, Apache or a loopback server
 * with canned replies, where the behaviour under test depends on the server.
 */
#include <gtest/gtest.h>

#include "app/features/webdav/outside_dav_servers.h"
#include "app/features/webdav/webdav_screens_fixture.h"
#include "app/test_support/outside_programs.h"
#include "tests/support/loopback_http_server.h"

namespace app::testing {
namespace {

using ::testing::_;
using ::testing::Return;

// The helpers find widgets by the keys the page and its dialogs set, such as "wd-row:" plus the
// entry's name, so a row is told apart from a snack or title with the same text.
class WebDavBrowseTest : public WebDavScreensTest {
 protected:
  ui::Finder row(const std::string& name) { return tester.key(ui::Key("wd-row:" + name)); }
  // Goes through the texts on screen in the order the tester gives them and keeps those that have
  // a row of that name. Sizes, titles and buttons drop out, which lets a test compare both the
  // names and their sorting.
  std::vector<std::string> rowNames() {
    std::vector<std::string> names;
    for (const auto& text : tester.texts()) {
      if (tester.exists(row(text))) names.push_back(text);
    }
    return names;
  }
  // The first pump is needed for the menu to be built before its item can be tapped; the second
  // lets the chosen action begin.
  void menu(const std::string& name, const std::string& item) {
    tester.secondaryTap(row(name));
    tester.pump();
    tester.tap(tester.text(item));
    tester.pump();
  }
  // Moves an entry into the folder at the end of the path, stepping down from the root.
  void moveInto(const std::string& name, const std::vector<std::string>& path) {
    menu(name, "Move to…");
    for (const auto& folder : path) {
      const ui::Key pick("wd-pick:" + folder);
      // The picker lists a folder only once it is entered, so the next level's row has to be
      // awaited before the tap.
      settle([&] { return tester.exists(tester.key(pick)); }, folder);
      tester.tap(tester.key(pick));
      tester.pump();
    }
    // The up row appears once the picker is below the root, so the path given here needs at least
    // one folder. "Move here" uses the folder last entered and does not wait for its listing.
    settle([&] { return tester.exists(tester.key(ui::Key("wd-pick-up"))); }, "the last folder");
    tester.tap(tester.text("Move here"));
  }
  // Reads the bytes unchanged. A missing file gives an empty string, not an error, so comparing
  // with non-empty text also proves that the file exists.
  std::string local(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(WebDavBrowseTest, ListsFoldersFirstAndWalksThemWithBack) {
  put("b.bin", std::string(1024, 'x'));
  put("a.txt", "abc");
  put("Docs/inner.txt", "1");
  fs::create_directories(root_ / "Empty");
  auto c = connection();
  c.url = url("");  // no trailing "/"
  browse(c);
  settleOn("Docs");
  // Folders come first and names are sorted within each group: "Docs" and "Empty" stand before
  // "a.txt", though "b.bin" was created first.
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"Docs", "Empty", "a.txt", "b.bin"}));
  // 1024 bytes is shown as 1.0 KB, while the 3 bytes of "a.txt" stay in plain bytes.
  EXPECT_TRUE(tester.exists(tester.text("1.0 KB")));
  EXPECT_TRUE(tester.exists(tester.text("3 B")));

  tester.tap(row("Docs"));
  settleOn("inner.txt");
  // Below the root, back is used up by the page to go one folder up, so the root's rows return
  // instead of the page closing.
  router_.handleBack();
  settleOn("Empty");
  tester.tap(row("Empty"));
  settleOn("Empty folder");
  router_.handleBack();
  settleOn("Docs");
  // At the root, back leaves the page.
  router_.handleBack();
  tester.pump();
  EXPECT_FALSE(tester.exists(tester.text("Docs")));
}

TEST_F(WebDavBrowseTest, AFailedListingShowsTheServersWordsAndRetries) {
  put("a.txt", "abc");
  browse(connection("wrong"));
  settleOn("Refresh");
  EXPECT_TRUE(tester.exists(tester.text("Требуются логин и пароль")));
  EXPECT_FALSE(tester.exists(row("a.txt")));
  // The retry fails for the same reason as the first load, so the page must end with its retry
  // button again and not with a spinner.
  tester.tap(tester.text("Refresh"));
  settleOn("Refresh");
}

TEST_F(WebDavBrowseTest, UploadsFromTheChooserAndFromADropThatSkipsFolders) {
  browse(connection());
  settleOn("Empty folder");
  const fs::path picked = dir_.path() / "my notes.txt";
  std::ofstream(picked) << "picked";
  EXPECT_CALL(chooser(), Call(_)).WillOnce(Return(ui::Value(picked.string())));
  tester.tap(tester.tooltip("Upload file"));
  settleOn("my notes.txt");
  EXPECT_EQ(local(root_ / "my notes.txt"), "picked");

  // The folder is first in the drop, which shows that skipping it does not end the loop before the
  // file after it.
  fs::create_directories(dir_.path() / "a folder");
  std::ofstream(dir_.path() / "dropped #1.txt") << "dropped";
  auto region = tester.single(tester.kind("dropRegion"));
  // A drop is sent in two events, as the platform does it: the pointer enters the region, then the
  // paths arrive as percent-encoded file URIs. "%20" and "%23" must become a space and "#" again
  // before the name is encoded anew for the server.
  tester.send(region, ui::EventKind::dropEnter);
  tester.send(region, ui::EventKind::drop,
              ui::List{"file://" + (dir_.path() / "a%20folder").string(),
                       "file://" + (dir_.path() / "dropped%20%231.txt").string()});
  settleOn("dropped #1.txt");
  EXPECT_EQ(local(root_ / "dropped #1.txt"), "dropped");
  EXPECT_FALSE(fs::exists(root_ / "a folder"));
}

TEST_F(WebDavBrowseTest, MovesRefuseATakenNameAndAFolderIntoItself) {
  put("x.txt", "top");
  put("Dest/x.txt", "taken");
  put("Dest/Sub/keep.txt", "k");
  put("y.txt", "y");
  browse(connection());
  settleOn("x.txt");

  // "Dest" already holds an x.txt, so the server refuses the move and both files must keep their
  // own text: "taken" below and "top" at the root.
  moveInto("x.txt", {"Dest"});
  settleOn("That folder already has an item with this name");
  EXPECT_EQ(local(root_ / "Dest/x.txt"), "taken");
  EXPECT_EQ(local(root_ / "x.txt"), "top");

  // "Dest/Sub/" begins with "Dest/", which the page detects by comparing hrefs, so this refusal
  // needs no answer from the server.
  moveInto("Dest", {"Dest", "Sub"});
  settleOn("Can't move a folder into itself");

  moveInto("y.txt", {"Dest"});
  settleOn("Moved");
  EXPECT_EQ(local(root_ / "Dest/y.txt"), "y");
  // "Moved" is shown before the folder is listed again, so the old row may still be there for a
  // moment and its absence has to be awaited.
  settle([&] { return !tester.exists(row("y.txt")); });
}

TEST_F(WebDavBrowseTest, ANewFolderLosesItsSlashesAndDotNamesAreIgnored) {
  browse(connection());
  settleOn("Empty folder");
  // " .. " is trimmed to ".." and dropped, "." is dropped as it is, and "a/b\c" loses both
  // separators and becomes "abc". The first two create nothing, so the "Empty folder" text is
  // still there to open the menu on in the next round.
  for (const char* name : {" .. ", ".", "a/b\\c"}) {
    tester.secondaryTap(tester.text("Empty folder"));
    tester.pump();
    tester.tap(tester.text("New folder"));
    tester.pump();
    tester.enterText(tester.key(ui::Key("wd-folder-name")), name);
    tester.tap(tester.key(ui::Key("wd-folder-ok")));
    tester.pump();
  }
  settleOn("abc");
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(root_)) {
    made.push_back(entry.path().filename().string());
  }
  // Comparing the whole directory also proves that the two ignored names left nothing behind.
  EXPECT_EQ(made, std::vector<std::string>{"abc"});
}

TEST_F(WebDavBrowseTest, DeletingThreeWithOneRefusedTriesAllAndSaysSoOnce) {
  // nginx refuses one of them.
  const fs::path served = dir_.path() / "nginx-root";
  fs::create_directories(served / "Three");
  std::ofstream(served / "one.txt") << "1";
  std::ofstream(served / "locked.txt") << "2";
  std::ofstream(served / "Three/inner.txt") << "3";
  NginxDav nginx(served, dir_.path() / "nginx");
  browse({"n", "nginx", nginx.url("/"), "", ""});
  settleOn("one.txt");
  // A long press turns selection on with this row in it; after that, a plain tap adds a row
  // instead of opening it.
  tester.longPress(row("one.txt"));
  tester.pump();
  tester.tap(row("locked.txt"));
  tester.tap(row("Three"));
  tester.pump();
  // The bar shows how many entries are selected.
  EXPECT_TRUE(tester.exists(tester.text("3")));
  tester.tap(tester.tooltip("Delete"));
  tester.pump();
  EXPECT_TRUE(tester.exists(tester.text("Delete selected (3)?")));
  tester.tap(tester.text("Delete"));
  settleOn("Operation failed");
  // The failures are counted during the run and reported together at the end, so one message is
  // right however many entries are refused.
  EXPECT_EQ(tester.count(tester.text("Operation failed")), 1u);
  // The message comes before the reload, so the rows are checked after the listing has caught up.
  // The refused file stays, and the other two are gone from the disk as well.
  settle([&] { return !tester.exists(row("one.txt")); }, "the reload");
  EXPECT_TRUE(tester.exists(row("locked.txt")));
  EXPECT_FALSE(fs::exists(served / "one.txt"));
  EXPECT_FALSE(fs::exists(served / "Three"));
}

TEST_F(WebDavBrowseTest, ASavedTreeEqualsTheServersAndReplacesNothing) {
  put("Tree/a.txt", "a");
  put("Tree/deep/b.bin", std::string(70000, 'b'));
  put("Tree/deep/deeper/c.txt", "c");
  put("single.txt", "server copy");
  const fs::path downloads = home_ / "Downloads";
  fs::create_directories(downloads);
  // A local file with the same name is already there. The download must take "single (2).txt" and
  // leave this one as it is.
  std::ofstream(downloads / "single.txt") << "mine";
  browse(connection());
  settleOn("Tree");
  tester.longPress(row("Tree"));
  tester.tap(row("single.txt"));
  tester.pump();
  tester.tap(tester.tooltip("Save"));
  tester.pump();
  EXPECT_TRUE(tester.exists(tester.text(downloads.string())));
  tester.tap(tester.text("Downloads"));
  // Files are counted and folders are not: a.txt, b.bin and c.txt from the tree plus single.txt
  // make 4.
  settleOn("Files saved: 4");
  // diff prints a line for a missing, extra or differing file, so empty output also rules out
  // leftover partial downloads in the tree. Its error output is merged in, so a diff that cannot
  // run fails the check too.
  EXPECT_EQ(commandOutput("diff -r '" + (root_ / "Tree").string() + "' '" +
                          (downloads / "Tree").string() + "' 2>&1"),
            "");
  EXPECT_EQ(local(downloads / "single.txt"), "mine");
  EXPECT_EQ(local(downloads / "single (2).txt"), "server copy");
  // Selection mode has ended.
  EXPECT_TRUE(tester.exists(tester.tooltip("Upload file")));
}

TEST_F(WebDavBrowseTest, SizesOfAFileAndOfAFolderTree) {
  put("Tree/a.txt", std::string(1000, 'a'));
  put("Tree/deep/b.txt", std::string(600, 'b'));
  put("Tree/deep/deeper/c.txt", "");
  put("f.bin", std::string(2048, 'f'));
  browse(connection());
  settleOn("Tree");
  menu("Tree", "Show size");
  // 1000 + 600 + 0 = 1600 bytes, which is 1.56 KB and is rounded to 1.6. The empty file counts as
  // an item, the two inner folders do not.
  settleOn("Size: 1.6 KB\nItems: 3");
  tester.tap(tester.key(ui::Key("wd-size-ok")));
  tester.pump();
  menu("f.bin", "Show size");
  settleOn("Size: 2.0 KB");
}

// A server that shows a folder inside every folder, an endless tree: sizes and saves stop at a
// depth bound.
TEST_F(WebDavBrowseTest, AnEndlessTreeIsWalkedOnlyToTheDepthBound) {
  test_support::LoopbackHttpServer hostile(std::nullopt);
  auto response = [](const std::string& href, bool folder) {
    return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" +
           (folder ? "<d:resourcetype><d:collection/></d:resourcetype>"
                   : "<d:resourcetype/><d:getcontentlength>10</d:getcontentlength>") +
           "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
  };
  // The reply is built from the requested path: the folder itself, a "loop/" inside it and a
  // 10-byte file. The first entry repeats the folder, which the walk must skip, and the second
  // leads one level deeper without end.
  hostile.setHandler([&](const test_support::ReceivedRequest& r) -> test_support::CannedReply {
    if (r.method == "GET") return {200, {}, "ten bytes!"};
    std::string body = R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">)" +
                       response(r.target, true) + response(r.target + "loop/", true) +
                       response(r.target + "f.txt", false) + "</d:multistatus>";
    return {207, {{"Content-Type", "application/xml"}}, body};
  });
  browse({"h", "Hostile", hostile.baseUrl() + "/", "", ""});
  settleOn("loop");
  menu("loop", "Show size");
  // The walk lists depths 0 to 63, which is 64 folders with one 10-byte file in each, so 640
  // bytes. With the page's own listing that is 65 requests, within the limit checked next.
  settleOn("Size: 640 B\nItems: 64");
  EXPECT_LE(hostile.requests().size(), 66u);
  tester.tap(tester.key(ui::Key("wd-size-ok")));
  tester.pump();

  tester.longPress(row("loop"));
  tester.pump();
  tester.tap(tester.tooltip("Save"));
  tester.pump();
  tester.tap(tester.text("Downloads"));
  settleOn("Could not save");
  int deepest = 0;
  for (auto it = fs::recursive_directory_iterator(home_ / "Downloads");
       it != fs::recursive_directory_iterator(); ++it) {
    deepest = std::max(deepest, it.depth());
  }
  // Folders are made for depths 0 to 63 and the next one throws. That happens before the innermost
  // folder's f.txt is fetched, since that file would sit at depth 64.
  EXPECT_EQ(deepest, 63);
}

TEST_F(WebDavBrowseTest, KeysDeleteTheSelectionAndPasteFilesFromTheClipboard) {
  put("one.txt", "1");
  browse(connection());
  settleOn("one.txt");
  // Nothing selected: Delete is left to others.
  tester.sendKey(ui::LogicalKey::del);
  tester.pump();
  EXPECT_FALSE(tester.exists(tester.textContaining("Delete “")));

  const fs::path copied = dir_.path() / "copied.txt";
  std::ofstream(copied) << "from the clipboard";
  EXPECT_CALL(tester.platform().method(ui::kClipboardChannel, "getFiles"), Call(_))
      .WillOnce(Return(ui::Value(ui::List{copied.string()})));
  // The other clipboard kinds answer with nothing, so the copied file is the one entry to paste.
  // These calls may happen any number of times, or not at all.
  for (const char* method : {"getText", "getImage", "getHtml"}) {
    EXPECT_CALL(tester.platform().method(ui::kClipboardChannel, method), Call(_))
        .WillRepeatedly(Return(ui::Value()));
  }
  tester.sendKey(ui::LogicalKey::keyV, ui::modifier::control);
  settleOn("Pasted: 1");
  EXPECT_EQ(local(root_ / "copied.txt"), "from the clipboard");

  tester.longPress(row("one.txt"));
  tester.pump();
  // F8 does the same as Delete once something is selected, and it still asks before removing.
  tester.sendKey(ui::LogicalKey::f8);
  tester.pump();
  tester.tap(tester.text("Delete"));
  settle([&] { return !fs::exists(root_ / "one.txt"); });
}

// The same steps on the other servers: listing, a drop of two files, a move onto a taken name
// and a folder's size.
TEST_F(WebDavBrowseTest, NginxAndApacheServeTheSameSteps) {
  for (const std::string server : {"nginx", "apache"}) {
    SCOPED_TRACE(server);
    const fs::path served = dir_.path() / (server + "-root");
    fs::create_directories(served / "Dest");
    std::ofstream(served / "x.txt") << "top";
    std::ofstream(served / "Dest/x.txt") << std::string(1536, 't');
    // Both pointers are declared outside the branches so that the started server lives until the
    // end of the round.
    std::unique_ptr<NginxDav> nginx;
    std::unique_ptr<ApacheDav> apache;
    std::string address;
    if (server == "nginx") {
      nginx = std::make_unique<NginxDav>(served, dir_.path() / server);
      address = nginx->url("/");
    } else {
      apache = std::make_unique<ApacheDav>(served, dir_.path() / server);
      address = apache->url("/");
    }
    browse({"s", server, address, "", ""});
    settleOn("x.txt");
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Dest", "x.txt"}));

    for (const char* name : {"one.txt", "two words.txt"}) {
      // The content of each file is its own name, which is why the later check expects the text
      // "two words.txt" inside that file.
      std::ofstream(dir_.path() / name) << name;
    }
    auto region = tester.single(tester.kind("dropRegion"));
    tester.send(region, ui::EventKind::dropEnter);
    tester.send(region, ui::EventKind::drop,
                ui::List{"file://" + (dir_.path() / "one.txt").string(),
                         "file://" + (dir_.path() / "two%20words.txt").string()});
    settleOn("two words.txt");
    EXPECT_EQ(local(served / "two words.txt"), "two words.txt");
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Dest", "one.txt", "two words.txt", "x.txt"}));

    moveInto("x.txt", {"Dest"});
    settleOn("That folder already has an item with this name");

    menu("Dest", "Show size");
    // The taken x.txt in "Dest" has 1536 bytes, and 1536 / 1024 = 1.5. The refused move has added
    // nothing to the folder.
    settleOn("Size: 1.5 KB\nItems: 1");
    tester.tap(tester.key(ui::Key("wd-size-ok")));
    // Takes the page down while its server is still running, and lets the next round build a new
    // one for the other address.
    tester.pumpWidget(ui::SizedBox());
    tester.pump();
  }
}

TEST_F(WebDavBrowseTest, ViewableFilesOpenInTheGalleryAndOthersInTheDesktopsApplication) {
  put("a.png", "not really a picture");
  put("b.bin", "bytes");
  browse(connection());
  settleOn("a.png");
  tester.tap(row("a.png"));
  // The bytes are no picture, so the way to the gallery cannot depend on decoding them.
  settle([&] { return tester.exists(tester.key(ui::Key("viewer-delete"))); }, "the gallery");
  router_.handleBack();
  settleOn("b.bin");

  bool opened = false;
  EXPECT_CALL(tester.platform().method("skelvan/vpn", "openUrl"), Call(_))
      .WillOnce([&opened](const ui::Value& args) {
        opened = true;
        const std::string url = args.find("url")->asString();
        EXPECT_TRUE(url.starts_with("file:///")) << url;
        // The file is downloaded before it is handed over, so the URL names the local copy and not
        // the server's address.
        EXPECT_TRUE(url.ends_with("/webdav_dl/b.bin")) << url;
        return ui::Value(true);
      });
  tester.tap(row("b.bin"));
  // Download and hand-off run after the tap returns, so the test waits for the flag; otherwise it
  // could end before the call was made.
  settle([&] { return opened; }, "the hand-off");
}

}  // namespace
}  // namespace app::testing
