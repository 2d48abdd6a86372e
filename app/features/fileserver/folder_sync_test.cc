/*
 * Runs FolderSyncService against a plain WebDAV server, a Device running this system's own server,
 * and canned HTTP replies for answers a real server would hardly give. Each test lays out files on
 * one or both sides, passes the manifest of a supposed earlier sync and checks the result, the
 * files and often the trash. The manifest matters as much as the files, since it decides whether a
 * file missing on one side was deleted there or is new on the other. The fixture's finish() drives
 * the loop until the sync task is done.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/fileserver/fileserver_test_support.h"
#include "app/core/webdav/testing/webdav_peers.h"
#include "app/core/webdav/webdav_client_uri.h"
#include "app/features/fileserver/folder_sync_service.h"
#include "app/features/fileserver/sync_test_support.h"
#include "tests/support/loopback_http_server.h"

namespace app {
namespace {

using namespace sync_testing;
using Manifest = std::set<std::string>;
using ::testing::Contains;
using ::testing::Pair;
using ::testing::StartsWith;
using namespace std::chrono_literals;
using webdav_testing::DavPeer;
using webdav_testing::DavPeerKind;

// Moves the modification time back, since the sync picks the later side by that time.
void setAge(const fs::path& file, std::chrono::seconds age) {
  fs::last_write_time(file, std::chrono::file_clock::now() - age);
}

// Hidden files and the trash are included, so comparing whole maps also catches anything left
// behind. Folders do not appear, so an empty one needs its own check.
std::map<std::string, std::string> filesUnder(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) {
      files[item.path().lexically_relative(root).generic_string()] = contentOf(item.path());
    }
  }
  return files;
}

// Runs `step` on every turn of the loop until it answers true.
void everyTurn(ui::Loop& loop, std::function<bool()> step) {
  // Posts itself again after each turn that answers false, so a step that stays false keeps the
  // loop busy. The step is copied because this function returns before it runs.
  loop.post([&loop, step] {
    if (!step()) everyTurn(loop, step);
  });
}

class FolderSyncTest : public ::testing::Test {
 protected:
  // The process id and the test's name keep tests that run at the same time apart. Whatever an
  // earlier run left under the same name is cleared first.
  static fs::path freshBase() {
    auto base = fs::temp_directory_path() /
                ("folder-sync-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base);
    fs::create_directories(base / "root");
    fs::create_directories(base / "support");
    return base;
  }
  ~FolderSyncTest() override { fs::remove_all(base); }

  template <class T>
  T finish(ui::Task<T> task) {
    return testing::finish(loop, std::move(task));
  }

  SyncResult syncWith(const std::string& url, Manifest manifest, std::string user = "alice",
                      std::string password = "pw") {
    return finish(service.syncFolder(std::move(manifest), root.string(), password, url,
                                     FileTrash(root.string(), 3), user, "d5"));
  }

  ui::Loop loop{ui::LoopClock::virtualTime};
  // The order of these members matters, as each initialiser uses those above it: root needs base,
  // and the service needs the hashes. The cache gets a folder beside root, outside the synced
  // tree.
  fs::path base = freshBase();
  fs::path root = base / "root";
  FileHashCache hashes{base / "support", WorkerPool::shared().offLoop()};
  FolderSyncService service{hashes};
};

TEST_F(FolderSyncTest, FirstSyncCopiesBothWaysAndDeletesNothing) {
  DavPeer peer(DavPeerKind::nginx, "alice", "pw");
  put(peer.root() / "remote.txt", "from there");
  put(peer.root() / "docs/deep/r.md", "deep");
  put(root / "local.txt", "from here");
  put(root / "photos/p.jpg", "jpeg");
  fs::create_directories(root / "empty-here");
  // From here on come the things the walk leaves out: a dot name, the trash at the root and a
  // "#notes" inside another "#notes". The outer "#notes/n.txt" is synced like any other file.
  put(root / ".hidden", "never");
  put(root / "Корзина/old~20240101-000000.txt", "trashed");
  put(root / "#notes/n.txt", "note");
  put(root / "#notes/x/#notes/nested.txt", "skipped level");

  // With an empty manifest no missing file can count as deleted, so each one is copied. Three go
  // up (local.txt, photos/p.jpg, #notes/n.txt) and two come down (remote.txt, docs/deep/r.md).
  auto result = syncWith(peer.baseUrl(), {});

  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.uploaded, 3);
  EXPECT_EQ(result.downloaded, 2);
  EXPECT_EQ(result.removed, 0);
  EXPECT_EQ(result.manifest, (Manifest{"#notes/n.txt", "docs/deep/r.md", "local.txt",
                                       "photos/p.jpg", "remote.txt"}));
  EXPECT_EQ(filesUnder(peer.root()),
            (std::map<std::string, std::string>{{"#notes/n.txt", "note"},
                                                {"docs/deep/r.md", "deep"},
                                                {"local.txt", "from here"},
                                                {"photos/p.jpg", "jpeg"},
                                                {"remote.txt", "from there"}}));
  EXPECT_EQ(contentOf(root / "docs/deep/r.md"), "deep");
  // A remote folder is made only when something goes into it.
  EXPECT_FALSE(fs::exists(peer.root() / "empty-here"));
}

// One file for each decision about a path synced before: missing here, missing there, newer here,
// newer there. The first two make removed 2, the others one upload and one download.
TEST_F(FolderSyncTest, ManifestTellsDeletionsAndTheLaterSideWins) {
  DavPeer peer(DavPeerKind::nginx, "alice", "pw");
  put(peer.root() / "gone-here.txt", "deleted here since");
  put(root / "gone-there.txt", "deleted there since");
  put(root / "newer-here.txt", "local, newer");
  // The texts differ in length, 12 bytes here and 13 there, so the files are told apart even if
  // only their sizes can be compared.
  put(peer.root() / "newer-here.txt", "remote, older");
  setAge(peer.root() / "newer-here.txt", std::chrono::hours(2));
  put(root / "newer-there.txt", "local, older");
  setAge(root / "newer-there.txt", std::chrono::hours(2));
  put(peer.root() / "newer-there.txt", "remote, newer!");
  Manifest manifest{"gone-here.txt", "gone-there.txt", "newer-here.txt", "newer-there.txt"};

  auto result = syncWith(peer.baseUrl(), manifest);

  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.removed, 2);
  EXPECT_EQ(result.uploaded, 1);
  EXPECT_EQ(result.downloaded, 1);
  // The two deleted paths are gone from the manifest. If they stayed, a file created later under
  // such a name would be taken for one deleted on the other side.
  EXPECT_EQ(result.manifest, (Manifest{"newer-here.txt", "newer-there.txt"}));
  EXPECT_FALSE(fs::exists(peer.root() / "gone-here.txt"));
  EXPECT_FALSE(fs::exists(root / "gone-there.txt"));
  EXPECT_EQ(contentOf(peer.root() / "newer-here.txt"), "local, newer");
  EXPECT_EQ(contentOf(root / "newer-there.txt"), "remote, newer!");
  // What sync deleted or replaced here waits in the trash and comes back from it.
  auto trashed = trashOf(root);
  EXPECT_THAT(trashed, Contains(Pair(::testing::StartsWith("gone-there~"), "deleted there since")));
  EXPECT_THAT(trashed, Contains(Pair(::testing::StartsWith("newer-there~"), "local, older")));
  FileTrash trash(root.string(), 3);
  for (const auto& [rel, content] : trashed) {
    // A trashed file's name goes on after the "~", so the entry is found by its prefix.
    if (rel.starts_with("gone-there~")) {
      auto back = finish(trash.restore((root / "Корзина" / rel).string()));
      ASSERT_TRUE(back);
      EXPECT_EQ(contentOf(*back), "deleted there since");
    }
  }
}

TEST_F(FolderSyncTest, RefusedOrUnreachablePeerChangesNothing) {
  test_support::LoopbackHttpServer refusing(std::nullopt);
  refusing.setHandler([](const auto&) { return test_support::CannedReply{403, {}, ""}; });
  put(root / "a.txt", "a");

  // b.txt is in the manifest but not on the disk. It has to come back all the same, which shows
  // that the manifest is returned as given and not built anew.
  auto refused = syncWith(refusing.baseUrl() + "/", {"a.txt", "b.txt"});
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.refused);
  EXPECT_EQ(refused.manifest, (Manifest{"a.txt", "b.txt"}));

  // Nothing listens on this port, so the connection itself fails. That is not a refusal, and only
  // ok tells of it.
  auto gone = syncWith(
      "http://127.0.0.1:" + std::to_string(test_support::refusingLoopbackPort()) + "/", {"a.txt"});
  EXPECT_FALSE(gone.ok);
  EXPECT_FALSE(gone.refused);
  EXPECT_EQ(contentOf(root / "a.txt"), "a");
}

// A relay answers 404 for a folder of a device it cannot reach: that is no proof that the
// folder was deleted there, and local files stay.
TEST_F(FolderSyncTest, NotFoundFolderNeverDeletesHere) {
  test_support::LoopbackHttpServer relay(std::nullopt);
  relay.setHandler([](const test_support::ReceivedRequest& request) {
    if (request.method == "PROPFIND" && request.target == "/") {
      return test_support::CannedReply{
          207,
          {},
          "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/</d:href><d:propstat><d:prop>"
          "<d:resourcetype><d:collection/></d:resourcetype></d:prop></d:propstat></d:response>"
          "<d:response><d:href>/docs/</d:href><d:propstat><d:prop><d:resourcetype>"
          "<d:collection/></d:resourcetype></d:prop></d:propstat></d:response>"
          "</d:multistatus>"};
    }
    // The root lists docs, but listing docs itself gets this 404. sync() then treats the folder as
    // missing without proof of a deletion, so report.txt stays both on the disk and in the
    // manifest.
    return test_support::CannedReply{404, {}, ""};
  });
  put(root / "docs/report.txt", "synced before");

  auto result = syncWith(relay.baseUrl() + "/", {"docs/report.txt"});

  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.removed, 0);
  EXPECT_EQ(contentOf(root / "docs/report.txt"), "synced before");
  EXPECT_TRUE(trashOf(root).empty());
  EXPECT_EQ(result.manifest, (Manifest{"docs/report.txt"}));
}

TEST_F(FolderSyncTest, NamesThatLeaveTheFolderAreRefused) {
  test_support::LoopbackHttpServer hostile(std::nullopt);
  auto file = [](std::string href) {
    return "<d:response><d:href>" + href +
           "</d:href><d:propstat><d:prop><d:getcontentlength>5</d:getcontentlength>"
           "</d:prop></d:propstat></d:response>";
  };
  // Decoded, the names are "../../escape.txt", "a/b.txt", one with a backslash, one with a NUL
  // byte, ".." and "ok.txt". Only the last is a plain name within the folder.
  std::string listing =
      "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/in/</d:href>"
      "</d:response>" +
      file("/in/..%2F..%2Fescape.txt") + file("/in/a%2Fb.txt") + file("/in/back%5Cslash.txt") +
      file("/in/nul%00.txt") + file("/in/%2E%2E") + file("/in/ok.txt") + "</d:multistatus>";
  hostile.setHandler([&](const test_support::ReceivedRequest& request) {
    if (request.method == "PROPFIND") return test_support::CannedReply{207, {}, listing};
    // Any download would succeed, with the five bytes the listing promises. So a refused name is
    // missing because it was not asked for, not because its transfer failed.
    return test_support::CannedReply{200, {}, "pwned"};
  });

  auto result = syncWith(hostile.baseUrl() + "/in/", {});

  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.downloaded, 1);
  EXPECT_EQ(filesUnder(base), (std::map<std::string, std::string>{{"root/ok.txt", "pwned"}}));
  // "../../escape.txt" would land above base, where filesUnder(base) does not look, so the
  // requests are checked as well.
  for (const auto& request : hostile.requests()) {
    if (request.method == "GET") EXPECT_EQ(request.target, "/in/ok.txt");
  }
}

// The other device runs this system's server, which keeps what an upload replaces.
class FolderSyncWithDeviceTest : public FolderSyncTest {
 protected:
  FolderSyncWithDeviceTest() { finish(peer.start()); }
  // Runs before the base class's destructor, while the loop that finish() needs and the peer's
  // folder under base still exist.
  ~FolderSyncWithDeviceTest() override { finish(peer.stop()); }

  SyncResult syncWithPeer(Manifest manifest) {
    return syncWith(peer.baseUrl(), std::move(manifest), "sync", "pass");
  }

  Device peer{base, "d5"};
};

// The copy there is two hours older and has another length, so ours is uploaded over it. The
// replaced text has to turn up in the trash of that device.
TEST_F(FolderSyncWithDeviceTest, UploadKeepsTheReplacedFileInTheOtherDevicesTrash) {
  put(peer / "plan.txt", "theirs, older");
  setAge(peer / "plan.txt", 2h);
  put(root / "plan.txt", "ours, newer");

  auto result = syncWithPeer({"plan.txt"});

  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.uploaded, 1);
  EXPECT_EQ(contentOf(peer / "plan.txt"), "ours, newer");
  EXPECT_THAT(trashOf(peer.root), Contains(Pair(StartsWith("plan~"), "theirs, older")));
}

TEST_F(FolderSyncWithDeviceTest, ChangesThereAfterTheListingAreNeverWrittenOver) {
  // Gives the run a folder to enter before it reaches the files of the root, which leaves time for
  // the change below.
  put(peer / "a/inside.txt", "makes the run go down into a before the files of the root");
  put(peer / "z.txt", "theirs, as listed");
  setAge(peer / "z.txt", 2h);
  put(root / "z.txt", "ours, newer than the listing");
  setAge(root / "z.txt", 1h);
  put(root / "new.txt", "ours, new");
  // Once the run has listed the root and gone down into "a", the other device changes.
  everyTurn(loop, [&] {
    // root/a appears when sync() enters that level, and by then the listing of the root is already
    // in hand. Changing the files earlier would only put the new state into the listing.
    if (!fs::exists(root / "a")) return false;
    put(peer / "z.txt", "theirs, edited meanwhile");
    put(peer / "new.txt", "theirs, new meanwhile");
    return true;
  });

  auto result = syncWithPeer({"z.txt"});

  // Both uploads are refused without ending the run: z.txt has changed since its listed time, and
  // new.txt has to be new but exists by now.
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.uploaded, 0);
  EXPECT_EQ(contentOf(peer / "z.txt"), "theirs, edited meanwhile");
  EXPECT_EQ(contentOf(peer / "new.txt"), "theirs, new meanwhile");
  EXPECT_EQ(contentOf(root / "z.txt"), "ours, newer than the listing");
  EXPECT_EQ(contentOf(root / "new.txt"), "ours, new");
  // Not synced on both sides yet: the next run compares the two files again.
  EXPECT_EQ(result.manifest, (Manifest{"a/inside.txt", "z.txt"}));
}

TEST_F(FolderSyncWithDeviceTest, FolderThatListsNothingIsTakenForUnavailable) {
  // other.txt keeps the root from being empty, so in the cases about photos only that folder is in
  // question. With the twelve pictures the manifest has 13 paths.
  Manifest manifest{"other.txt"};
  for (int i = 0; i < 12; ++i) manifest.insert("photos/p" + std::to_string(i) + ".jpg");
  auto fill = [&](const fs::path& side) {
    for (const auto& rel : manifest) put(side / rel, rel);
  };
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::int64_t removed;
  } cases[] = {
      {"the folder there is empty",
       [&] {
         fill(root);
         put(peer / "other.txt", "other.txt");
         fs::create_directories(peer / "photos");
       },
       0},
      {"the root there is empty", [&] { fill(root); }, 0},
      {"the folder here is empty",
       [&] {
         fill(peer.root);
         put(root / "other.txt", "other.txt");
         fs::create_directories(root / "photos");
       },
       0},
      {"the folder here is gone: a deletion",
       [&] {
         fill(peer.root);
         put(root / "other.txt", "other.txt");
       },
       12},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The peer keeps running through all the cases, so its folder is emptied and made again like
    // the local one.
    for (const auto& side : {root, peer.root}) {
      fs::remove_all(side);
      fs::create_directories(side);
    }
    c.arrange();
    auto before = std::make_pair(filesUnder(root), filesUnder(peer.root));

    auto result = syncWithPeer(manifest);

    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.removed, c.removed);
    // When the folder is taken for unavailable, neither side may change and the manifest has to
    // come back whole. In the deletion case the files there do change, so these checks do not
    // apply.
    if (c.removed == 0) {
      EXPECT_EQ(filesUnder(root), before.first);
      EXPECT_EQ(filesUnder(peer.root), before.second);
      EXPECT_EQ(result.manifest, manifest);
    }
  }
}

TEST_F(FolderSyncTest, CutDownloadIsRefusedAndNothingIsPlaced) {
  test_support::LoopbackHttpServer peer(std::nullopt);
  // Promises 10 bytes with a time of now, while the reply below has four. The local file has 9
  // bytes and is two hours old, so it counts as different and older, and the sync tries to fetch.
  std::string listing =
      "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/</d:href></d:response>"
      "<d:response><d:href>/f.txt</d:href><d:propstat><d:prop>"
      "<d:getcontentlength>10</d:getcontentlength><d:getlastmodified>" +
      formatHttpDate(std::chrono::system_clock::now()) +
      "</d:getlastmodified></d:prop></d:propstat></d:response></d:multistatus>";
  peer.setHandler([&](const test_support::ReceivedRequest& request) {
    if (request.method == "PROPFIND") return test_support::CannedReply{207, {}, listing};
    return test_support::CannedReply{200, {}, "abcd"};
  });
  put(root / "f.txt", "ours, old");
  setAge(root / "f.txt", 2h);
  for (auto behaviour :
       {test_support::PeerBehaviour::answer, test_support::PeerBehaviour::untilClose}) {
    SCOPED_TRACE(static_cast<int>(behaviour));
    peer.setBehaviour(behaviour);
    // Only a failure of the first listing becomes a result; an error in a transfer leaves
    // syncFolder() as an exception.
    EXPECT_THROW(syncWith(peer.baseUrl() + "/", {"f.txt"}), WebDavException);
    // The whole folder is compared, so a partial download or a trashed copy left behind would show
    // too.
    EXPECT_EQ(filesUnder(root), (std::map<std::string, std::string>{{"f.txt", "ours, old"}}));
  }
}

// Leftovers are known by ".sync-incoming" in the name, also in subfolders and with a second
// ".part". own.part.part has a similar ending but lacks that mark, so it belongs to the user and
// stays.
TEST_F(FolderSyncTest, PartialDownloadsLeftByACrashAreRemovedWhenARunStarts) {
  DavPeer peer(DavPeerKind::nginx, "alice", "pw");
  put(root / "a.txt.sync-incoming.part", "cut");
  put(root / "docs/b.txt.sync-incoming.part.part", "cut");
  put(root / "own.part.part", "the user's");

  ASSERT_TRUE(syncWith(peer.baseUrl(), {}).ok);

  EXPECT_FALSE(fs::exists(root / "a.txt.sync-incoming.part"));
  EXPECT_FALSE(fs::exists(root / "docs/b.txt.sync-incoming.part.part"));
  EXPECT_EQ(contentOf(root / "own.part.part"), "the user's");
}

}  // namespace
}  // namespace app
