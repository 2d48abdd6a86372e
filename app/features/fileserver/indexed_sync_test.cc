/*
 * Runs sync passes between two devices, each with its own folder under one temporary base, and
 * compares the trees and trash left on disk. A test writes files directly, then calls pull for a
 * single pass or converge for passes both ways. A pull scans the peer, opens a contact to it and
 * hands the resulting peers to a new service, while indexes, trash and hashes stay with the
 * devices from pass to pass. All tasks run on the fixture's one loop, so nothing moves unless
 * finish drives it. The last tests need no devices and call the winner rule and the global index
 * directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/fileserver/fileserver_test_support.h"
#include "app/features/fileserver/indexed_sync_service.h"
#include "app/features/fileserver/sync_test_support.h"
#include "tests/support/loopback_http_server.h"

namespace app {
namespace {

using namespace sync_testing;
using Tree = std::map<std::string, std::string>;
using ::testing::Contains;
using ::testing::Pair;

// Dates a file relative to the real clock; a negative offset lies in the past. Call it after the
// write, since writing sets the time anew. Concurrent edits are decided by time, so tests move one
// side back by 60,000 ms rather than rely on which write came first.
void setMtimeFromNow(const fs::path& file, std::int64_t offsetMs) {
  auto when = std::chrono::file_clock::now() + std::chrono::milliseconds(offsetMs);
  fs::last_write_time(file, when);
}

class IndexedSyncTest : public ::testing::Test {
 public:
  IndexedSyncTest() {
    // The process id and the test's name keep test processes that run side by side out of each
    // other's folders. What an earlier run left under the same name is cleared before the devices
    // open it.
    base = fs::temp_directory_path() /
           ("indexed-sync-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base);
    a = std::make_unique<Device>(base, "d1");
    b = std::make_unique<Device>(base, "d2");
    finish(a->start());
    finish(b->start());
  }
  ~IndexedSyncTest() override {
    finish(a->stop());
    finish(b->stop());
    // The condition never holds, so only the time limit ends this run. Work still queued after
    // both stops gets its turn before the folders disappear.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(20));
    fs::remove_all(base);
  }

  template <class T>
  T finish(ui::Task<T> task) {
    // The qualifier matters: inside the class a plain finish would find this member again instead
    // of the support function that takes the loop.
    return testing::finish(loop, std::move(task));
  }

  // One pass of `self` against `peer`; `meanwhile` runs after the scan, before any transfer.
  IndexedSyncResult pull(Device& self, Device& peer, std::function<void()> meanwhile = {},
                         bool joinPending = false) {
    // The peer is scanned before contact, so the index it hands over already includes what the
    // test just changed on its disk.
    finish(peer.index.scan());
    auto contact = finish(self.contact(peer));
    EXPECT_TRUE(contact.has_value());
    std::vector<GlobalPeer> peers;
    // Without a contact the expectation above has already failed the test; the pass then runs with
    // no peers instead of reading an empty optional.
    if (contact) peers.push_back(std::move(*contact));
    return pullFrom(self, std::move(peers), std::move(meanwhile), joinPending);
  }

  // Takes peers ready made, so a test can pass one that has since stopped or one whose index it
  // wrote by hand.
  IndexedSyncResult pullFrom(Device& self, std::vector<GlobalPeer> peers,
                             std::function<void()> meanwhile = {}, bool joinPending = false) {
    IndexedSyncService service(joinPending, self.index, self.trash, self.hashes, self.clock);
    bool first = true;
    auto onProgress = [&](std::int64_t, std::int64_t) {
      // The first progress report serves as the moment between scan and transfer. The flag drops
      // after it, so later reports don't repeat the edit.
      if (first && meanwhile) meanwhile();
      first = false;
    };
    auto result = finish(service.syncGlobal(self.root.string(), onProgress, std::move(peers)));
    return result;
  }

  // Passes both ways until neither side changes.
  void converge() {
    // A fixed three rounds, six passes in all. One is not enough in general: a pass only pulls, so
    // a conflict copy it creates here reaches the other device in a later pass the other way.
    for (int round = 0; round < 3; ++round) {
      pull(*a, *b);
      pull(*b, *a);
    }
  }

  // New devices with empty folders and indexes, for each case of a table.
  void freshDevices(std::int64_t bAheadMs = 0) {
    finish(a->stop());
    finish(b->stop());
    // Both old devices are destroyed before their folder is removed and new ones are built.
    // Assigning straight over them would construct the new device while the old one still existed
    // on the same folder.
    a.reset();
    b.reset();
    fs::remove_all(base);
    a = std::make_unique<Device>(base, "d1");
    b = std::make_unique<Device>(base, "d2", bAheadMs);
    finish(a->start());
    finish(b->start());
  }

  // Both sides hold the same files, and that tree is `expected`.
  void expectBoth(const Tree& expected) {
    EXPECT_EQ(treeOf(a->index, a->root), expected);
    EXPECT_EQ(treeOf(b->index, b->root), expected);
  }

  // Declared before the devices and so destroyed after them, as members go in reverse order.
  ui::Loop loop{ui::LoopClock::virtualTime};
  fs::path base;
  std::unique_ptr<Device> a;
  std::unique_ptr<Device> b;
};

TEST_F(IndexedSyncTest, ScenariosEndWithTheSameTreeAndNothingLost) {
  // One row of the table. `before` runs on empty devices and is synced to both, so `change` starts
  // from a version that each side knows. Only then can an edit on both sides count as concurrent
  // and an edit on one side as simply newer.
  struct Scenario {
    std::string name;
    std::function<void(Device& a, Device& b)> before;  // then both sides sync
    std::function<void(IndexedSyncTest& t, Device& a, Device& b)> change;
    std::function<void(IndexedSyncTest& t)> check;
  } scenarios[] = {
      {"a new file on each side", [](Device&, Device&) {},
       [](IndexedSyncTest&, Device& a, Device& b) {
         put(a / "from-a.txt", "A");
         put(b / "docs/from-b.txt", "B");
       },
       [](IndexedSyncTest& t) {
         t.expectBoth({{"docs/from-b.txt", "B"}, {"from-a.txt", "A"}});
       }},
      {"an edit on one side; the old version waits in the trash",
       [](Device& a, Device&) { put(a / "note.txt", "v1"); },
       [](IndexedSyncTest&, Device& a, Device&) { put(a / "note.txt", "version two"); },
       [](IndexedSyncTest& t) {
         t.expectBoth({{"note.txt", "version two"}});
         // The trash adds to the name after the stem, so the match is on the prefix and the
         // content.
         EXPECT_THAT(trashOf(t.b->root), Contains(Pair(::testing::StartsWith("note~"), "v1")));
       }},
      {"edits on both sides: one conflict copy, both contents kept",
       [](Device& a, Device&) { put(a / "plan.md", "base"); },
       [](IndexedSyncTest&, Device& a, Device& b) {
         put(b / "plan.md", "b's edit");
         // Puts b's edit a minute behind a's. By device id alone d2 would beat d1, so a's content
         // keeping the name shows that time is compared first. The copy carries d2, the device
         // whose edit lost.
         setMtimeFromNow(b / "plan.md", -60'000);
         put(a / "plan.md", "a's later edit");
       },
       [](IndexedSyncTest& t) {
         t.expectBoth({{"plan.md", "a's later edit"}, {"plan.sync-conflict-d2.md", "b's edit"}});
       }},
      {"a delete against an edit: the later edit wins",
       [](Device& a, Device&) { put(a / "keep.txt", "old"); },
       [](IndexedSyncTest& t, Device& a, Device& b) {
         fs::remove(a / "keep.txt");
         // A missing file has no time of its own to read, so the deletion gets its date when a
         // scan notices it. Scanning here puts it before b's edit; left to converge, it would be
         // noticed after the edit and could win.
         t.finish(a.index.scan());
         put(b / "keep.txt", "edited after the delete");
         setMtimeFromNow(b / "keep.txt", 0);
       },
       [](IndexedSyncTest& t) {
         t.expectBoth({{"keep.txt", "edited after the delete"}});
       }},
      {"a rename: copied from the local twin, the old name to the trash",
       [](Device& a, Device&) { put(a / "old-name.bin", std::string(4096, 'x')); },
       [](IndexedSyncTest&, Device& a, Device&) {
         fs::create_directories(a / "sub");
         fs::rename(a / "old-name.bin", a / "sub/new-name.bin");
       },
       [](IndexedSyncTest& t) {
         t.expectBoth({{"sub/new-name.bin", std::string(4096, 'x')}});
         EXPECT_THAT(trashOf(t.b->root),
                     Contains(Pair(::testing::StartsWith("old-name~"), std::string(4096, 'x'))));
       }},
      {"a folder delete keeps the ignored child on the other side",
       [](Device& a, Device&) {
         put(a / "proj/a.txt", "a");
         put(a / "proj/b.txt", "b");
       },
       [](IndexedSyncTest&, Device& a, Device& b) {
         put(b / "proj/.cache", "ignored by name");
         fs::remove_all(a / "proj");
       },
       [](IndexedSyncTest& t) {
         // The tree comparison leaves out ignored files, so b counts as empty although proj/.cache
         // is still on its disk. That is why the next line reads the file directly.
         t.expectBoth({});
         EXPECT_EQ(contentOf(t.b->root / "proj/.cache"), "ignored by name");
         auto trashed = trashOf(t.b->root);
         EXPECT_THAT(trashed, Contains(Pair(::testing::StartsWith("proj/a~"), "a")));
         EXPECT_THAT(trashed, Contains(Pair(::testing::StartsWith("proj/b~"), "b")));
       }},
  };
  for (auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    freshDevices();
    s.before(*a, *b);
    converge();
    s.change(*this, *a, *b);
    converge();
    s.check(*this);
  }
}

TEST_F(IndexedSyncTest, LocalEditBetweenScanAndDownloadIsKeptAndTheDownloadBecomesAConflictCopy) {
  put(*a / "shared.txt", "v1");
  converge();
  put(*a / "shared.txt", "a's v2");
  // The edit lands after b's scan, so b's index still describes v1 and a's v2 looks like a plain
  // update. The change must be noticed on disk when the download is about to be placed.
  auto result = pull(*b, *a, [&] { put(*b / "shared.txt", "b typed meanwhile"); });

  EXPECT_EQ(contentOf(*b / "shared.txt"), "b typed meanwhile");
  EXPECT_EQ(contentOf(*b / "shared.sync-conflict-d1.txt"), "a's v2");
  // The fetched content is set aside under d1, the device it came from, and counts as a conflict,
  // not as a download.
  EXPECT_EQ(result.conflicts, 1);
  EXPECT_EQ(result.downloaded, 0);
  converge();
  expectBoth({{"shared.txt", "b typed meanwhile"}, {"shared.sync-conflict-d1.txt", "a's v2"}});
}

// While the folder watch reports changes, a pass scans only what it reported: an edit it has
// not reported yet is still never written over, and is carried once it is reported.
TEST_F(IndexedSyncTest, APassScansWhatTheWatchReportedAndKeepsAnEditNotYetReported) {
  put(*a / "shared.txt", "v1");
  put(*b / "elsewhere/old.txt", "o");
  b->index.followChanges(true);
  converge();
  // If the watch did not cover the folder, the pass would not be limited to reported paths. It
  // would find the unreported edit by scanning, and the test would prove nothing.
  ASSERT_TRUE(b->index.changesCovered());

  put(*a / "shared.txt", "a's v2");
  put(*b / "shared.txt", "b's edit, not reported yet");
  put(*b / "reported.txt", "r");
  fs::rename(b->root / "elsewhere", b->root / "moved");
  // The rename is reported as two folder paths, without the file inside. The scan has to go below
  // both, marking elsewhere/old.txt deleted and adding moved/old.txt. The edit of shared.txt is
  // left out of the list on purpose.
  b->index.noteChanges(
      {(*b / "reported.txt").string(), (*b / "elsewhere").string(), (*b / "moved").string()},
      false);
  auto result = pull(*b, *a);

  EXPECT_NE(b->index["reported.txt"], nullptr);
  // A deleted path keeps its record, marked as deleted, so that the deletion can be passed on to
  // other devices.
  EXPECT_TRUE(b->index["elsewhere/old.txt"]->deleted);
  EXPECT_FALSE(b->index["moved/old.txt"]->deleted);
  EXPECT_EQ(contentOf(*b / "shared.txt"), "b's edit, not reported yet");
  EXPECT_EQ(contentOf(*b / "shared.sync-conflict-d1.txt"), "a's v2");
  EXPECT_EQ(result.conflicts, 1);

  // As the watch reports the edit and the conflict copy the pass made.
  b->index.noteChanges(
      {(*b / "shared.txt").string(), (*b / "shared.sync-conflict-d1.txt").string()}, false);
  converge();
  expectBoth({{"shared.txt", "b's edit, not reported yet"},
              {"shared.sync-conflict-d1.txt", "a's v2"},
              {"reported.txt", "r"},
              {"moved/old.txt", "o"}});
}

TEST_F(IndexedSyncTest, UsersOwnPartialFilesAreNeverWrittenOver) {
  put(*a / "movie.mkv", "the film");
  // These are the names a simple ".part" scheme would pick for staging movie.mkv, and the next one
  // it would try. Both belong to the user and must keep their content.
  put(*b / "movie.mkv.part", "a browser's unfinished download");
  put(*b / "movie.mkv.part.part", "and another");
  converge();
  EXPECT_EQ(contentOf(*b / "movie.mkv"), "the film");
  EXPECT_EQ(contentOf(*b / "movie.mkv.part"), "a browser's unfinished download");
  EXPECT_EQ(contentOf(*b / "movie.mkv.part.part"), "and another");
}

TEST_F(IndexedSyncTest, ConflictCopiesNeverOverwriteOneAnother) {
  put(*a / "x.txt", "base");
  converge();
  // Takes the very name that b's losing edit would get next. The later conflict must move on to
  // "-2" and leave this file as it is.
  put(*b / "x.sync-conflict-d2.txt", "an older conflict copy");
  converge();
  put(*b / "x.txt", "b's edit");
  setMtimeFromNow(*b / "x.txt", -60'000);
  put(*a / "x.txt", "a's edit");
  converge();
  expectBoth({{"x.txt", "a's edit"},
              {"x.sync-conflict-d2.txt", "an older conflict copy"},
              {"x.sync-conflict-d2-2.txt", "b's edit"}});
}

TEST_F(IndexedSyncTest, OldConflictCopiesGoToTheTrashAndOtherNamesStay) {
  put(*a / "a.txt", "a");
  // A copy is trashed only when its age is past the 30 days of conflictLifetimeMs and its name has
  // the full conflict form, with or without a number or an extension. Hence 31 days go and 29
  // stay, and my.sync-conflict-notes.txt stays at 31 because no device id follows the marker.
  struct Case {
    std::string path;
    int ageDays;
    bool trashed;
  } cases[] = {
      {"docs/r.sync-conflict-d2.pdf", 31, true},
      {"notes.sync-conflict-d2-3", 31, true},
      {"docs/young.sync-conflict-d2.pdf", 29, false},
      {"my.sync-conflict-notes.txt", 31, false},
      {"plain.txt", 31, false},
  };
  for (const auto& c : cases) {
    put(*b / c.path, c.path);
    // The cast has to come before the multiplications: 31 days are 2,678,400,000 ms, more than the
    // 2,147,483,647 a 32-bit int can hold.
    setMtimeFromNow(*b / c.path, -std::int64_t(c.ageDays) * 24 * 3600 * 1000);
  }

  pull(*b, *a);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fs::exists(*b / c.path), !c.trashed);
    bool inTrash = false;
    // Each file contains its own path, so it can be recognised in the trash whatever name it has
    // there.
    for (const auto& [rel, content] : trashOf(b->root)) inTrash = inTrash || content == c.path;
    EXPECT_EQ(inTrash, c.trashed);
  }
}

TEST_F(IndexedSyncTest, PeerThatVanishesMidPassChangesNothingHere) {
  put(*b / "mine.txt", "b's own");
  put(*a / "theirs.txt", "from a");
  put(*a / "mine.txt", "a's concurrent");
  finish(b->index.scan());
  finish(a->index.scan());
  auto contact = finish(b->contact(*a));
  ASSERT_TRUE(contact);
  // The contact already holds a's index, so the pass still plans with a's records and fails only
  // when it asks for content. The local mine.txt must not be moved to the trash before its
  // replacement has arrived.
  finish(a->stop());
  std::vector<GlobalPeer> peers;
  peers.push_back(std::move(*contact));

  auto result = pullFrom(*b, std::move(peers));

  EXPECT_GE(result.failed, 1);
  EXPECT_EQ(treeOf(b->index, b->root), (Tree{{"mine.txt", "b's own"}}));
  EXPECT_TRUE(trashOf(b->root).empty());
}

// A peer that lists paths leading out of the folder, as a broken or hostile device could.
TEST_F(IndexedSyncTest, PathsThatLeaveTheRootAreRefused) {
  test_support::LoopbackHttpServer hostile(std::nullopt);
  hostile.setHandler([](const test_support::ReceivedRequest&) {
    return test_support::CannedReply{200, {}, "pwned"};
  });
  RemoteIndex index;
  index.version = 3;
  std::string sha = "6b0e0d5a30a1b3a6e5a9b54b2c23d4b1e2b8a0e6d1a6dd0c4a5ae1e0d9d7f2c1";
  // The embedded zero needs the explicit length of 5; built from the literal alone, the string
  // would end at "nul" and be an ordinary name.
  for (std::string path :
       std::vector<std::string>{"../escape.txt", "a/../../escape.txt", "..", "./x", "a\\..\\x",
                                std::string("nul\0x", 5), "/abs.txt", "dir//x", ""}) {
    // The size equals the 5 bytes of the server's reply, so a wrong length cannot be what stops
    // these entries. The empty request list further down shows that they are refused by path,
    // before anything is fetched.
    index.files[path] = IndexEntry{.path = path,
                                   .size = 5,
                                   .mtimeMs = 1000,
                                   .hash = sha,
                                   .version = VersionVector({{"d9", 5}})};
  }
  std::vector<GlobalPeer> peers;
  peers.push_back({"d9", index, std::make_shared<WebDavDavClient>("", ""), hostile.baseUrl()});

  auto result = pullFrom(*b, std::move(peers));

  EXPECT_EQ(result.downloaded, 0);
  EXPECT_TRUE(hostile.requests().empty());
  EXPECT_FALSE(fs::exists(base / "escape.txt"));
  EXPECT_FALSE(fs::exists(b->root.parent_path() / "escape.txt"));
  EXPECT_TRUE(treeOf(b->index, b->root).empty());
}

TEST_F(IndexedSyncTest, DeletionThatBeatsAConcurrentEditKeepsTheEditAsAConflictCopy) {
  struct Case {
    std::string name;
    std::string path;
    std::function<void(Device& a)> remove;
    Tree after;
  } cases[] = {
      {"the file deleted",
       "note.txt",
       [](Device& a) { fs::remove(a / "note.txt"); },
       {{"note.sync-conflict-d2.txt", "b's edit"}}},
      {"its folder renamed",
       "old/x.txt",
       [](Device& a) { fs::rename(a / "old", a / "new"); },
       {{"new/x.txt", "base"}, {"old/x.sync-conflict-d2.txt", "b's edit"}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshDevices();
    put(*a / c.path, "base");
    converge();
    put(*b / c.path, "b's edit");
    setMtimeFromNow(*b / c.path, -60'000);
    // Each side records its own change before it hears of the other's, which makes the two
    // versions concurrent. The edit is dated a minute back and the deletion at its scan, so the
    // deletion wins.
    finish(b->index.scan());
    c.remove(*a);
    finish(a->index.scan());

    auto result = pull(*b, *a);

    EXPECT_EQ(result.conflicts, 1);
    converge();
    // The deletion keeps the name; the edit lives on beside it on both devices.
    expectBoth(c.after);
  }
}

TEST_F(IndexedSyncTest, NewFileInAFolderDeletedByAFastClockSurvivesAsAConflictCopy) {
  // b's clock runs an hour ahead; a adds a file b never had to the folder b deletes, before
  // and after the deletion by the wall clock.
  constexpr std::int64_t hourMs = 3'600'000;
  for (std::int64_t addedAfterMs : {-60'000, 0}) {
    SCOPED_TRACE(addedAfterMs);
    // Only b's clock is moved, while setMtimeFromNow uses the real one. The deletion is therefore
    // dated about 60 minutes after a file added at offset 0, and about 61 after one at -60,000.
    freshDevices(hourMs);
    put(*a / "proj/old.txt", "old");
    converge();
    fs::remove_all(*b / "proj");
    finish(b->index.scan());
    put(*a / "proj/new.txt", "a's new file");
    setMtimeFromNow(*a / "proj/new.txt", addedAfterMs);

    auto result = pull(*b, *a);

    EXPECT_EQ(result.conflicts, 1);
    converge();
    // The deletion keeps the name; the new file lives on beside it on both devices.
    expectBoth({{"proj/new.sync-conflict-d1.txt", "a's new file"}});
  }
}

TEST_F(IndexedSyncTest, RenamedFolderIsCopiedFromLocalTwinsWithoutADownload) {
  // Every photo has different content, so a copy taken from the wrong twin would show up in the
  // tree comparison.
  for (int i = 0; i < 20; ++i)
    put(*a / ("album/p" + std::to_string(i)), "photo " + std::to_string(i));
  converge();
  fs::rename(*a / "album", *a / "photos 2024");

  auto result = pull(*b, *a);

  // The contents are already in b's album folder under the old names. They have to be copied from
  // there before the deletions take those files away; all 20 then end up in the trash.
  EXPECT_EQ(result.downloaded, 0);
  EXPECT_EQ(result.failed, 0);
  Tree expected;
  for (int i = 0; i < 20; ++i)
    expected["photos 2024/p" + std::to_string(i)] = "photo " + std::to_string(i);
  EXPECT_EQ(treeOf(b->index, b->root), expected);
  EXPECT_EQ(trashOf(b->root).size(), 20u);
}

TEST_F(IndexedSyncTest, FileReplacedByAFolderOrTheReverseConverges) {
  // For b the path is held by an item of the other kind, which must make way before the winner can
  // take the name. `trashed` is the content that has to be found in b's trash afterwards.
  struct Case {
    std::string name;
    std::function<void(Device& a)> before;
    std::function<void(Device& a)> change;
    Tree after;
    std::string trashed;
  } cases[] = {
      {"a file becomes a folder",
       [](Device& a) { put(a / "x", "a file"); },
       [](Device& a) {
         // A folder cannot be created while a file has its name, so the file goes first.
         fs::remove(a / "x");
         put(a / "x/inner.txt", "inside the folder");
       },
       {{"x/inner.txt", "inside the folder"}},
       "a file"},
      {"a folder becomes a file",
       [](Device& a) { put(a / "y/old.txt", "in the folder"); },
       [](Device& a) {
         fs::remove_all(a / "y");
         put(a / "y", "now a file");
       },
       {{"y", "now a file"}},
       "in the folder"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshDevices();
    c.before(*a);
    converge();
    c.change(*a);
    converge();
    expectBoth(c.after);
    bool kept = false;
    for (const auto& [rel, content] : trashOf(b->root)) kept = kept || content == c.trashed;
    EXPECT_TRUE(kept);
  }
}

TEST_F(IndexedSyncTest, EmptiedFolderSendsNoDeletions) {
  // Many files gone from a folder that still exists looks like an unmounted disk or a failed read,
  // so a reports suspicion and b keeps its files. When the folder itself is gone, the deletions
  // count as meant and are carried over.
  struct Case {
    std::string name;
    std::string folder;  // where the files are, "" for the root
    bool removeFolder;
    bool deleted;
  } cases[] = {
      {"a folder that is there but empty", "photos/", false, false},
      {"a root that is there but empty", "", false, false},
      {"a folder removed itself", "photos/", true, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshDevices();
    Tree files;
    for (int i = 0; i < 12; ++i) files[c.folder + "p" + std::to_string(i)] = std::to_string(i);
    // Left out for the root case, since a file that stays would mean the root was not emptied.
    if (!c.folder.empty()) files["other.txt"] = "stays";
    for (const auto& [rel, content] : files) put(*a / rel, content);
    converge();
    for (const auto& [rel, content] : files) {
      if (rel.starts_with(c.folder) && rel != "other.txt") fs::remove(*a / rel);
    }
    if (c.removeFolder) fs::remove_all(*a / c.folder);

    pull(*b, *a);

    // The flag comes from the scan of a that pull makes before contact.
    EXPECT_EQ(a->index.massVanishSuspected(), !c.deleted);
    if (c.deleted) {
      EXPECT_EQ(treeOf(b->index, b->root), (Tree{{"other.txt", "stays"}}));
    } else {
      EXPECT_EQ(treeOf(b->index, b->root), files);
    }
  }
}

TEST_F(IndexedSyncTest, PartialDownloadsLeftByACrashAreRemovedWhenAPassStarts) {
  put(*a / "a.txt", "a");
  // The ".sync-incoming" part of the name marks a staged download, with one ".part" or more after
  // it. own.part lacks the marker and stays.
  put(*b / "a.txt.sync-incoming.part", "cut");
  put(*b / "docs/b.txt.sync-incoming.part.part", "cut");
  put(*b / "own.part", "the user's");

  pull(*b, *a);

  EXPECT_FALSE(fs::exists(*b / "a.txt.sync-incoming.part"));
  EXPECT_FALSE(fs::exists(*b / "docs/b.txt.sync-incoming.part.part"));
  EXPECT_EQ(contentOf(*b / "own.part"), "the user's");
  EXPECT_EQ(contentOf(*b / "a.txt"), "a");
}

TEST(IndexedSyncRulesTest, WinnerAndTieRules) {
  auto entry = [](VersionVector v, std::int64_t mtime, bool deleted = false,
                  std::int64_t deletedAt = 0) {
    return IndexEntry{.path = "p",
                      .mtimeMs = mtime,
                      .version = std::move(v),
                      .deleted = deleted,
                      .deletedAtMs = deletedAt};
  };
  // `both` contains all of a5 and more, so it is newer than a5. a5 and b5 each have a counter the
  // other lacks, so they are concurrent and time decides.
  VersionVector a5({{"A", 5}}), b5({{"B", 5}}), both({{"A", 5}, {"B", 5}});
  struct Case {
    std::string name;
    IndexEntry a;
    std::string aDevice;
    IndexEntry b;
    std::string bDevice;
    bool aWins;
  } cases[] = {
      {"newer", entry(both, 1), "A", entry(a5, 9), "B", true},
      {"older", entry(a5, 9), "A", entry(both, 1), "B", false},
      {"equal, greater id", entry(a5, 1), "d2", entry(a5, 1), "d1", true},
      {"equal, same id", entry(a5, 1), "d1", entry(a5, 1), "d1", false},
      {"concurrent, later edit", entry(a5, 20), "d1", entry(b5, 10), "d2", true},
      {"concurrent, later delete", entry(a5, 0, true, 30), "d1", entry(b5, 20), "d2", true},
      {"concurrent, earlier delete", entry(a5, 0, true, 10), "d1", entry(b5, 20), "d2", false},
      {"concurrent, same time", entry(a5, 10), "d1", entry(b5, 10), "d2", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IndexedSyncService::aWinsGlobal(c.a, c.aDevice, c.b, c.bDevice), c.aWins);
  }
}

TEST(IndexedSyncRulesTest, DeletionTimeInTheFutureCountsAsItsArrival) {
  // An edit here at 6,000 ms against a concurrent deletion that a fast clock dated 9,000 ms,
  // arriving at 5,000 ms: the deletion counts as made at 5,000, and the edit wins.
  IndexEntry edit{.path = "f", .mtimeMs = 6'000, .version = VersionVector({{"d1", 7}})};
  std::unordered_map<std::string, IndexEntry> fast = {
      {"f", IndexEntry{.path = "f",
                       .version = VersionVector({{"d2", 9}}),
                       .deleted = true,
                       .deletedAtMs = 9'000}},
      {"g", IndexEntry{.path = "g",
                       .version = VersionVector({{"d2", 3}}),
                       .deleted = true,
                       .deletedAtMs = 4'000}}};
  // The index keeps pointers to `edit` and to the map's entries, so both must outlive it. The
  // deletion of g at 4,000 is already past at 5,000 and keeps its time.
  auto global = GlobalIndex::compute("d1", {&edit}, {{"d2", &fast}}, 5'000);
  ASSERT_NE(global.find("f"), nullptr);
  EXPECT_EQ(global.find("f")->device, "d1");
  EXPECT_EQ(global.find("g")->entry->deletedAtMs, 4'000);

  // At 9,500 the date 9,000 is no longer in the future, so it stands as written and beats the edit
  // at 6,000.
  auto later = GlobalIndex::compute("d1", {&edit}, {{"d2", &fast}}, 9'500);
  EXPECT_EQ(later.find("f")->device, "d2");
  EXPECT_EQ(later.find("f")->entry->deletedAtMs, 9'000);
}

TEST(IndexedSyncRulesTest, EditTimeInTheFutureCountsAsItsArrival) {
  // A deletion here at 6,000 ms against a concurrent edit that a fast clock dated 9,000 ms,
  // arriving at 5,000 ms: the edit counts as made at 5,000, and the deletion wins.
  IndexEntry deletion{
      .path = "f", .version = VersionVector({{"d1", 7}}), .deleted = true, .deletedAtMs = 6'000};
  std::unordered_map<std::string, IndexEntry> fast = {
      {"f", IndexEntry{.path = "f", .mtimeMs = 9'000, .version = VersionVector({{"d2", 9}})}}};
  // The cap falls on mtimeMs here, as the peer's record is a live file. Uncapped, 9,000 would beat
  // the deletion at 6,000.
  auto global = GlobalIndex::compute("d1", {&deletion}, {{"d2", &fast}}, 5'000);
  ASSERT_NE(global.find("f"), nullptr);
  EXPECT_EQ(global.find("f")->device, "d1");
}

}  // namespace
}  // namespace app
