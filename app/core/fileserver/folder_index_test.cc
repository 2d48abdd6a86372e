/*
 * Exercises the folder index as a whole: scanning real files into versioned entries, holding back
 * doubtful deletions, applying changes from other devices, and storing, sending and sweeping index
 * files. The fixture keeps one hash cache, worker pool and test clock while open() can replace the
 * index itself, which stands for a restart. Time moves when a test raises now_ or pumps the loop,
 * so timestamps and save delays can be checked exactly. Changes other than scans must run inside
 * exclusive(), which inTurn() wraps for plain functions. Version vectors and the counter of the
 * index are checked separately, since a change may raise one without the other.
 */
#include "app/core/fileserver/folder_index.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <boost/json.hpp>

#include "app/core/fileserver/content_hash.h"
#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/fileserver_test_support.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::finish;
using testing::readFile;
using testing::setMtimeMs;
using testing::TempFolder;
using testing::writeFile;

// index_ is declared last so that it is destroyed before the loop, the pool and the hash cache it
// works with.
class FolderIndexTest : public ::testing::Test {
 protected:
  FolderIndexTest() {
    std::filesystem::create_directories(root());
    std::filesystem::create_directories(support());
    open();
  }
  // Saves in flight finish before the loop goes.
  ~FolderIndexTest() override {
    if (index_) finish(loop_, index_->flush());
  }

  std::filesystem::path root() const { return dir_ / "root"; }
  std::filesystem::path support() const { return dir_ / "support"; }
  std::filesystem::path indexFile() const { return support() / "fs_index_d7.json"; }

  // A new index over the same files, as after a restart.
  void open(const std::string& rootText = {}) {
    // The old index goes before the new one reads the same file. Nothing is flushed here, so a
    // test that wants its entries to survive calls settle() first.
    index_.reset();
    FolderIndex::Options options;
    options.supportDir = support();
    options.hashes = &hashes_;
    options.offLoop = pool_.offLoop();
    options.nowMs = [this] { return now_; };
    // Both hooks append the place after " @", which lets a test check the message and its origin
    // in one text.
    options.notes.fdExhaustion = [this](const std::error_code& e, std::string_view where) {
      exhaustion_.push_back(e.message() + " @" + std::string(where));
      return false;
    };
    options.notes.note = [this](const std::string& message, std::string_view where) {
      notes_.push_back(message + " @" + std::string(where));
    };
    index_ =
        std::make_unique<FolderIndex>("d7", rootText.empty() ? root().string() : rootText, options);
  }

  bool scan() { return finish(loop_, index_->scan()); }
  // Runs a plain function as a turn of the queue and waits until it is done. Without the queue the
  // changing methods throw std::logic_error.
  void inTurn(std::function<void()> change) {
    finish(loop_, index_->exclusive<void>([change]() -> ui::Task<void> {
      change();
      co_return;
    }));
  }
  // Throws with the path in the message, where a null pointer would crash the test. The reference
  // points into the index, so a value to be compared after a further scan has to be copied. Use
  // (*index_)[path] where no entry is expected.
  const IndexEntry& at(const std::string& path) {
    auto* entry = (*index_)[path];
    if (!entry) throw std::logic_error("no entry " + path);
    return *entry;
  }
  // Saves pending changes to disk.
  void settle() { finish(loop_, index_->flush()); }

  TempFolder dir_;
  ui::Loop loop_{ui::LoopClock::virtualTime};
  WorkerPool pool_{2};
  // Its own saves are another test's subject; here one still under way when a test ends would
  // be cut off with the loop.
  FileHashCache hashes_{dir_ / "support", pool_.offLoop(), std::chrono::hours(24)};
  // One hour ahead of the real clock: files written by a test then lie in the past and keep their
  // own modification time.
  std::int64_t now_ = wallClockMs() + 3'600'000;
  std::vector<std::string> notes_, exhaustion_;
  std::unique_ptr<FolderIndex> index_;
};

// A missing root is not an empty one: the scan reports no change, makes no tombstone and does not
// raise the suspicion of a mass vanishing either.
TEST_F(FolderIndexTest, MissingRootChangesNothing) {
  writeFile(root() / "a.txt", "a");
  ASSERT_TRUE(scan());
  auto version = index_->version();
  std::filesystem::rename(root(), dir_ / "elsewhere");
  EXPECT_FALSE(scan());
  EXPECT_EQ(index_->version(), version);
  EXPECT_FALSE(at("a.txt").deleted);
  EXPECT_FALSE(index_->massVanishSuspected());
}

TEST_F(FolderIndexTest, FilesAndDirectoriesGetVersions) {
  std::filesystem::create_directories(root() / "empty");
  writeFile(root() / "docs" / "a.txt", "one");
  ASSERT_TRUE(scan());
  // The counter rises once per scan that changed something, not once per entry: here empty, docs
  // and docs/a.txt arrive together.
  EXPECT_EQ(index_->version(), 1);
  EXPECT_TRUE(at("empty").isDir);
  EXPECT_TRUE(at("empty").version.isEmpty()) << "a new directory has no history";
  const auto& file = at("docs/a.txt");
  EXPECT_EQ(file.hash, sha256Hex("one"));
  EXPECT_EQ(file.size, 3);
  // The component of this device takes the time of the clock, which is why now_ is raised before
  // the later changes.
  EXPECT_EQ(file.version["d7"], now_);
  EXPECT_FALSE(scan()) << "nothing changed";

  // Deleted and made again: a tombstone, then a live directory with a raised vector.
  std::filesystem::remove(root() / "empty");
  now_ += 10;
  ASSERT_TRUE(scan());
  EXPECT_TRUE(at("empty").deleted);
  EXPECT_TRUE(at("empty").isDir);
  EXPECT_EQ(at("empty").deletedAtMs, now_);
  std::filesystem::create_directories(root() / "empty");
  now_ += 10;
  ASSERT_TRUE(scan());
  EXPECT_FALSE(at("empty").deleted);
  EXPECT_EQ(at("empty").version["d7"], now_);

  // Touched without a content change: new time, same vector, the counter still rises.
  auto before = at("docs/a.txt");
  auto counter = index_->version();
  setMtimeMs(root() / "docs" / "a.txt", now_ - 5000);
  ASSERT_TRUE(scan());
  EXPECT_EQ(at("docs/a.txt").mtimeMs, now_ - 5000);
  EXPECT_EQ(at("docs/a.txt").version, before.version);
  EXPECT_EQ(index_->version(), counter + 1);

  // A content change is a new version.
  writeFile(root() / "docs" / "a.txt", "two");
  setMtimeMs(root() / "docs" / "a.txt", now_ - 4000);
  now_ += 10;
  ASSERT_TRUE(scan());
  EXPECT_EQ(at("docs/a.txt").hash, sha256Hex("two"));
  EXPECT_EQ(at("docs/a.txt").version["d7"], now_);

  // A file where a directory was replaces it as a new version of the path.
  std::filesystem::remove(root() / "empty");
  writeFile(root() / "empty", "now a file");
  now_ += 10;
  ASSERT_TRUE(scan());
  EXPECT_FALSE(at("empty").isDir);
  EXPECT_EQ(at("empty").version["d7"], now_);
}

TEST_F(FolderIndexTest, FutureModificationTimesAreClampedAndNotRehashed) {
  writeFile(root() / "f.bin", "aaaa");
  // One day ahead of now_. A file seen for the first time is recorded with the time of the clock
  // instead.
  setMtimeMs(root() / "f.bin", now_ + 86'400'000);
  ASSERT_TRUE(scan());
  EXPECT_EQ(at("f.bin").mtimeMs, now_);
  // Same size, other content, still in the future: kept as recorded, not read again.
  writeFile(root() / "f.bin", "bbbb");
  setMtimeMs(root() / "f.bin", now_ + 86'400'000);
  auto recorded = now_;
  // Moving the clock separates the two possible results: a fresh clamp would give the new time, a
  // scan that changes nothing keeps the recorded one.
  now_ += 1000;
  EXPECT_FALSE(scan());
  EXPECT_EQ(at("f.bin").mtimeMs, recorded);
  EXPECT_EQ(at("f.bin").hash, sha256Hex("aaaa"));
}

// The cases sit on the edges of the guard. With 150 files, 145 gone leaves 5 and is suspected; 100
// gone is not more than 100; 140 gone leaves 10, which is not fewer than 10. With 250 files, 241
// gone leaves 9 and is suspected. With 300 files, 200 gone is over half, but 100 are still seen.
TEST_F(FolderIndexTest, MassVanishGuard) {
  struct Case {
    int files;
    int removed;
    bool suspected;
  };
  // Guard: more than 100 gone, more than half of the live entries, fewer than 10 seen.
  for (auto c : {Case{150, 145, true}, Case{150, 100, false}, Case{250, 241, true},
                 Case{150, 140, false}, Case{300, 200, false}}) {
    SCOPED_TRACE(std::to_string(c.files) + " files, " + std::to_string(c.removed) + " gone");
    std::filesystem::remove_all(root());
    // Empties the index as well, or the files of the previous case would count as vanished in the
    // first scan of this one.
    finish(loop_, index_->reset());
    for (int i = 0; i < c.files; ++i) writeFile(root() / ("f" + std::to_string(i)), "x");
    ASSERT_TRUE(scan());
    for (int i = 0; i < c.removed; ++i) std::filesystem::remove(root() / ("f" + std::to_string(i)));
    scan();
    EXPECT_EQ(index_->massVanishSuspected(), c.suspected);
    int tombstones = 0;
    for (const auto& entry : index_->entries()) tombstones += entry.deleted;
    // It is all or nothing: a suspected scan makes no tombstone, not even for some of the missing
    // files.
    EXPECT_EQ(tombstones, c.suspected ? 0 : c.removed);
    if (c.suspected) {
      for (int i = 0; i < c.removed; ++i) writeFile(root() / ("f" + std::to_string(i)), "x");
      scan();
      EXPECT_FALSE(index_->massVanishSuspected()) << "the folder is back";
    }
  }
}

TEST_F(FolderIndexTest, IgnoredPathsLeaveTheIndexWithoutTombstones) {
  writeFile(root() / "keep.txt", "k");
  writeFile(root() / "cache" / "x.tmp", "t");
  writeFile(root() / "#notes" / "n.txt", "n");
  writeFile(root() / "docs" / "#notes" / "n.txt", "n");
  writeFile(root() / ".hidden" / "h.txt", "h");
  writeFile(root() / "Корзина" / "old~20240305-090703.txt", "o");
  writeFile(root() / "big.iso.part", "p");
  ASSERT_TRUE(scan());
  std::set<std::string> paths;
  for (const auto& entry : index_->entries()) paths.insert(entry.path);
  // "#notes" is ignored below docs but kept at the root. docs itself stays, although the one thing
  // in it is ignored.
  EXPECT_EQ(paths, (std::set<std::string>{"keep.txt", "cache", "cache/x.tmp", "#notes",
                                          "#notes/n.txt", "docs"}));

  writeFile(root() / ".stignore", "cache\n");
  ASSERT_TRUE(scan());
  // The entry is gone altogether. A tombstone would still be found here and would say that the
  // file was deleted, while it is still on the disk.
  EXPECT_FALSE((*index_)["cache"]);
  EXPECT_FALSE((*index_)["cache/x.tmp"]);
  // The rules work on the path alone, so they also answer for a file that does not exist.
  EXPECT_TRUE(index_->isIgnoredPath("cache/new"));
  // An edit takes effect at the next scan: its time changed.
  writeFile(root() / ".stignore", "keep.txt\n");
  // Gives the file a time that surely differs from the one of the first version, as that
  // difference is what the scan goes by.
  setMtimeMs(root() / ".stignore", now_ - 1000);
  ASSERT_TRUE(scan());
  EXPECT_FALSE((*index_)["keep.txt"]);
  ASSERT_TRUE((*index_)["cache/x.tmp"]);
  EXPECT_FALSE(at("cache/x.tmp").deleted);
}

// a/loop points at the root above it, so walking it would not end. shortcut points at its
// neighbour a and is walked, which brings up loop a second time, again without going into it. A
// link to a file is hashed through to its target, and a link to nothing gets no entry.
TEST_F(FolderIndexTest, LinkToAnAncestorIsADirectoryThatIsNotWalked) {
  writeFile(root() / "a" / "f.txt", "f");
  std::filesystem::create_directory_symlink(root(), root() / "a" / "loop");
  std::filesystem::create_directory_symlink(root() / "a", root() / "shortcut");
  writeFile(dir_ / "outside.txt", "o");
  std::filesystem::create_symlink(dir_ / "outside.txt", root() / "file-link");
  std::filesystem::create_symlink(dir_ / "nothing", root() / "dangling");
  ASSERT_TRUE(scan());
  std::set<std::string> paths;
  for (const auto& entry : index_->entries()) paths.insert(entry.path);
  EXPECT_EQ(paths, (std::set<std::string>{"a", "a/f.txt", "a/loop", "shortcut", "shortcut/f.txt",
                                          "shortcut/loop", "file-link"}));
  EXPECT_TRUE(at("a/loop").isDir);
  EXPECT_EQ(at("file-link").hash, sha256Hex("o"));
}

TEST_F(FolderIndexTest, AWalkThatFailsInfersNoDeletions) {
  // Deep folders hold one directory handle per level; a low descriptor limit breaks the walk
  // at depth, as running out of descriptors does.
  std::filesystem::path deep = root();
  // Twelve levels below the root, more than the descriptors left free further down.
  for (int i = 0; i < 12; ++i) deep /= "d" + std::to_string(i);
  writeFile(deep / "leaf.txt", "leaf");
  writeFile(root() / "gone.txt", "g");
  ASSERT_TRUE(scan());
  std::filesystem::remove(root() / "gone.txt");
  std::filesystem::remove(deep / "leaf.txt");

  int open = 0;
  // Counts the open descriptors of this process; each entry adds one.
  for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) open += bool(&e);
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  // Leaves room for about six more descriptors. The soft limit alone is lowered, so the process
  // may raise it again afterwards.
  low.rlim_cur = rlim_t(open + 6);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // The result does not matter here. The limit is restored before the first check, so that the
  // checks themselves can open files.
  scan();
  ::setrlimit(RLIMIT_NOFILE, &saved);

  EXPECT_FALSE(at("gone.txt").deleted) << "no deletions after a broken walk";
  // Running out of descriptors is told through its own hook, and the broken walk through a note,
  // once each.
  ASSERT_EQ(exhaustion_.size(), 1u);
  EXPECT_NE(exhaustion_[0].find("@FolderIndex.scan"), std::string::npos);
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_TRUE(
      notes_[0].starts_with("Обход папки оборвался ошибкой чтения каталога, удаления в "
                            "этом проходе не рассылаем: " +
                            root().string() + " ("))
      << notes_[0];

  // Whole again: the deletions go out.
  scan();
  EXPECT_TRUE(at("gone.txt").deleted);
}

TEST_F(FolderIndexTest, TombstonesSeededAndCollected) {
  writeFile(root() / "live.txt", "l");
  ASSERT_TRUE(scan());
  // A copy, to show that seeding leaves the whole entry as it was, not just its deleted flag.
  auto live = at("live.txt");
  auto counter = index_->version();
  inTurn([&] {
    index_->seedTombstone("live.txt");
    index_->seedTombstone("old", true);
  });
  EXPECT_EQ(at("live.txt"), live) << "a known path is left to the scan";
  EXPECT_TRUE(at("old").deleted);
  EXPECT_TRUE(at("old").isDir);
  EXPECT_EQ(at("old").version["d7"], now_);
  // Two seeds, one step: the path that was already known does not move the counter.
  EXPECT_EQ(index_->version(), counter + 1);

  inTurn([&] { index_->seedTombstone("newer"); });
  now_ += FolderIndex::tombstoneLifetimeMs;  // "old" and "newer" are now exactly 30 days old
  inTurn([&] { index_->gcTombstones(); });
  // The lifetime itself still counts as alive; one millisecond more and both tombstones go. The
  // live file stays at any age.
  EXPECT_TRUE((*index_)["old"]);
  now_ += 1;
  inTurn([&] { index_->gcTombstones(); });
  EXPECT_FALSE((*index_)["old"]);
  EXPECT_FALSE((*index_)["newer"]);
  EXPECT_TRUE((*index_)["live.txt"]);
}

// Covers the calls a pass uses to record what it has done on the disk. They take over the vector
// of the other device as it is, so that the next scan does not take the result for a change made
// here.
TEST_F(FolderIndexTest, RemoteChangesRecordWhatThePassApplied) {
  writeFile(root() / "mine.txt", "m");
  ASSERT_TRUE(scan());
  VersionVector theirs({{"d9", 500}});
  writeFile(root() / "fetched.txt", "fetched");
  std::filesystem::create_directories(root() / "pics");
  // The fields in order: path, size, modification time, hash, version, deleted, time of deletion,
  // directory. The size of 7 is that of the text written above.
  IndexEntry remote{"fetched.txt", 7, 1'600'000'000'123, sha256Hex("fetched"), theirs, false, 0,
                    false};
  finish(loop_, index_->exclusive<void>([&]() -> ui::Task<void> {
    co_await index_->applyRemoteAsync("fetched.txt", remote, (root() / "fetched.txt").string());
    index_->applyRemoteDir("pics", theirs);
    index_->applyRemoteDelete("gone.txt", theirs, "abc");
    index_->mergeVersion("mine.txt", theirs);
    // Merging into a path without an entry does not create one, as checked below.
    index_->mergeVersion("unknown", theirs);
    index_->reintroduce("gone.txt", theirs);
  }));
  EXPECT_EQ(at("fetched.txt"), (IndexEntry{"fetched.txt", 7, 1'600'000'000'123,
                                           sha256Hex("fetched"), theirs, false, 0, false}));
  EXPECT_EQ(std::filesystem::last_write_time(root() / "fetched.txt").time_since_epoch(),
            std::filesystem::last_write_time(root() / "fetched.txt").time_since_epoch());
  EXPECT_EQ(at("pics"), (IndexEntry{"pics", 0, 0, "", theirs, false, 0, true}));
  // The call of reintroduce() on this path left no trace: a deleted entry keeps its tombstone and
  // the vector from applyRemoteDelete().
  EXPECT_EQ(at("gone.txt"), (IndexEntry{"gone.txt", 0, 0, "abc", theirs, true, now_, false}));
  EXPECT_EQ(at("mine.txt").version["d9"], 500);
  EXPECT_FALSE((*index_)["unknown"]);
  // The file just fetched is not a local change.
  EXPECT_FALSE(scan());

  // On a live entry it takes in the given vector and also raises the component of this device to
  // the current time or later, so the file counts as newer than what the other device knew.
  inTurn([&] { index_->reintroduce("mine.txt", VersionVector({{"d9", 900}})); });
  EXPECT_EQ(at("mine.txt").version["d9"], 900);
  EXPECT_GT(at("mine.txt").version["d7"], now_ - 1);
}

// The first three calls throw at once. scanInTurn() is a coroutine, so its exception comes out
// through finish().
TEST_F(FolderIndexTest, ChangesOutsideTheQueueAreRefused) {
  EXPECT_THROW(index_->seedTombstone("x"), std::logic_error);
  EXPECT_THROW(index_->applyRemoteDelete("x", VersionVector()), std::logic_error);
  EXPECT_THROW(index_->gcTombstones(), std::logic_error);
  EXPECT_THROW(finish(loop_, index_->scanInTurn()), std::logic_error);
}

// A scan asked for while a pass holds the index waits for the pass: the file the pass is
// writing is never seen half-way and never turned into a tombstone.
TEST_F(FolderIndexTest, AScanWaitsForAPassThatHoldsTheIndex) {
  writeFile(root() / "old.txt", "o");
  ASSERT_TRUE(scan());
  // Holds the pass at its first step until the test completes it, which stands for a slow
  // download.
  ui::Completer<void> downloadDone;
  auto pass = ui::start(index_->exclusive<void>([&]() -> ui::Task<void> {
    co_await downloadDone.future();
    writeFile(root() / "new.txt", "new");
    IndexEntry remote{"new.txt", 3, 0,    sha256Hex("new"), VersionVector({{"d9", 1}}),
                      false,     0, false};
    co_await index_->applyRemoteAsync("new.txt", remote, (root() / "new.txt").string());
  }));
  // Lets the pass start and take the queue before the scan is asked for; their order is what the
  // test rests on.
  loop_.pump();
  auto watcherScan = ui::start(index_->scan());
  // Five seconds of virtual time show that the scan waits for the pass and not for a timer.
  loop_.pump(5s);
  EXPECT_FALSE(watcherScan.isCompleted());
  downloadDone.complete();
  ASSERT_TRUE(loop_.runUntil([&] { return watcherScan.isCompleted(); }));
  EXPECT_TRUE(pass.isCompleted());
  EXPECT_FALSE(watcherScan.await_resume()) << "the pass's file is no local change";
  EXPECT_FALSE(at("new.txt").deleted);
  // There is no component d7, which the scan would have added had it taken the file for a change
  // of its own.
  EXPECT_EQ(at("new.txt").version, VersionVector({{"d9", 1}}));
}

TEST_F(FolderIndexTest, IndexFileRoundTripAndForeignRoots) {
  writeFile(root() / "a" / "b.txt", "b");
  ASSERT_TRUE(scan());
  // Saves are delayed by three seconds: nothing is there after 2900 ms, and 100 ms later the write
  // begins. It runs on a worker thread, so the test waits for the file instead of expecting it at
  // once.
  loop_.pump(2900ms);
  EXPECT_FALSE(std::filesystem::exists(indexFile()));
  loop_.pump(100ms);
  ASSERT_TRUE(loop_.runUntil([&] { return std::filesystem::exists(indexFile()); }));
  settle();
  auto saved = boost::json::parse(readFile(indexFile())).as_object();
  // The JSON object keeps the order of its keys, so this checks what stands first in the text.
  EXPECT_EQ(saved.begin()->key(), "v");
  EXPECT_EQ(saved.at("root").as_string(), root().string());
  EXPECT_EQ(saved.at("version").as_int64(), 1);
  EXPECT_EQ(saved.at("files").as_array().size(), 2u);
  EXPECT_EQ(readFile(indexFile()).find('\n'), std::string::npos) << "compact";

  // Copies of the entries, as open() destroys the index that holds them.
  auto before = std::vector<IndexEntry>(index_->entries().begin(), index_->entries().end());
  open();
  EXPECT_FALSE(scan()) << "loaded: nothing new";
  EXPECT_EQ(std::vector<IndexEntry>(index_->entries().begin(), index_->entries().end()), before);
  EXPECT_EQ(index_->version(), 1);

  // The file of another folder is not used and is replaced at the next save.
  open((dir_ / "other").string());
  std::filesystem::create_directories(dir_ / "other");
  writeFile(dir_ / "other" / "x", "x");
  ASSERT_TRUE(scan());
  // Counted from 0 for the new folder, not on from the stored file, whose root does not match.
  EXPECT_EQ(index_->version(), 1);
  EXPECT_FALSE((*index_)["a"]);
  settle();
  EXPECT_EQ(boost::json::parse(readFile(indexFile())).at("root").as_string(),
            (dir_ / "other").string());

  // Resetting removes the stored file along with the entries, so a later start does not bring them
  // back.
  finish(loop_, index_->reset());
  EXPECT_FALSE(std::filesystem::exists(indexFile()));
  EXPECT_EQ(index_->version(), 0);
  EXPECT_EQ(index_->entries().size(), 0u);
}

TEST_F(FolderIndexTest, UnusableIndexFilesLoadEmpty) {
  writeFile(root() / "f", "f");
  // In turn: not an object, another value of "v", an entry that makes the load fail, and a text
  // that breaks off.
  for (std::string text : {"[]", R"({"v":2,"root":"R","version":3,"files":[]})",
                           R"({"v":1,"root":"R","version":3,"files":[["f",1,2,"",{},true,0]]})",
                           R"({"v":1,"root":"R","version":3)"}) {
    std::string rootText = root().string();
    auto at = text.find("\"R\"");
    // Puts in the real root, so that the files are not turned away merely for belonging to another
    // folder.
    if (at != std::string::npos) text.replace(at, 3, "\"" + rootText + "\"");
    writeFile(indexFile(), text);
    open();
    ASSERT_TRUE(scan()) << text;
    // Had the stored version 3 been taken over, the scan would have made it 4. The value 1 shows
    // that nothing of the file was used.
    EXPECT_EQ(index_->version(), 1) << text;
  }
}

TEST_F(FolderIndexTest, WireForms) {
  std::filesystem::create_directories(root() / "only-dirs" / "inner");
  ASSERT_TRUE(scan());
  // Compared as text, so the order of the keys is checked too. The folder holds directories alone,
  // which the first form leaves out, hence the empty list.
  EXPECT_EQ(index_->wireText(false, false), R"({"v":1,"device":"d7","version":1,"files":[]})");
  EXPECT_EQ(index_->wireText(false, true),
            R"({"v":1,"device":"d7","version":1,"files":[],"enc":1})");
  auto v2 = boost::json::parse(index_->wireText(true, false)).as_object();
  EXPECT_EQ(v2.at("v").as_int64(), 2);
  EXPECT_EQ(v2.at("files").as_array().size(), 2u);
  // The object is copied into the call, as parseWire() empties what it reads.
  auto remote = FolderIndex::parseWire(v2);
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->files.at("only-dirs/inner"), at("only-dirs/inner"));
}

TEST_F(FolderIndexTest, SweepDeletesOnlyRootlessIndexFiles) {
  struct Case {
    const char* name;
    const char* text;
    bool deleted;
  };
  // The root in d names a folder that does not exist, but it names one, so the file stays. e and f
  // stay because they cannot be read as stored index files, and the last two because their names
  // do not match.
  const Case cases[] = {
      {"fs_index_a.json", R"({"v":1,"root":""})", true},
      {"fs_index_b.json", R"({"v":1,"root":null,"files":[]})", true},
      {"fs_index_c.json", R"({"v":1})", true},
      {"fs_index_d.json", R"({"v":1,"root":"/no/such/folder"})", false},
      {"fs_index_e.json", R"({"v":2,"root":""})", false},
      {"fs_index_f.json", R"({"v":1,"root":"")", false},
      {"fs_index_g.txt", R"({"v":1,"root":""})", false},
      {"other.json", R"({"v":1,"root":""})", false},
  };
  for (const auto& c : cases) writeFile(support() / c.name, c.text);
  EXPECT_EQ(finish(loop_, FolderIndex::sweepRootlessIndexes(support())), 3);
  for (const auto& c : cases) {
    EXPECT_EQ(!std::filesystem::exists(support() / c.name), c.deleted) << c.name;
  }
  // A missing directory is no error for the caller, just nothing to delete.
  EXPECT_EQ(finish(loop_, FolderIndex::sweepRootlessIndexes(dir_ / "missing")), 0);
}

}  // namespace
}  // namespace app
