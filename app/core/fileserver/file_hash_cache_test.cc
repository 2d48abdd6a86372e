/*
 * Drives the hash cache through its public calls on real files, with virtual loop time and worker
 * jobs held back until a test runs them. Holding the jobs lets a test count them and change a file
 * between the first look at it and the read. The cache is built on first use and kept until a test
 * resets it, after which the next call loads the saved file afresh. Saves pass through the same
 * held jobs, so a test must run those before it looks at the cache file.
 */
#include "app/core/fileserver/file_hash_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/json.hpp>

#include "app/core/fileserver/content_hash.h"
#include "app/core/fileserver/fileserver_test_support.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::HeldJobs;
using testing::readFile;
using testing::setMtimeMs;
using testing::TempFolder;
using testing::writeFile;

// The SHA-256 of the three bytes "abc", written out so that the expectation does not depend on the
// hashing code.
constexpr const char* kAbcHash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

class FileHashCacheTest : public ::testing::Test {
 protected:
  FileHashCacheTest() { std::filesystem::create_directories(support()); }

  std::filesystem::path support() const { return dir_ / "support"; }
  std::filesystem::path cacheFile() const { return support() / "fs_hash_cache.json"; }
  // Built late, so a test can write the cache file first and have the new cache load it.
  FileHashCache& cache() {
    if (!cache_) cache_ = std::make_unique<FileHashCache>(support(), jobs_.offLoop());
    return *cache_;
  }

  // Runs hashOf to its end, doing the held worker jobs as they come.
  std::optional<std::string> hash(const std::filesystem::path& file) {
    // A small file is finished after the pump; a large one waits for runAll, which does the held
    // job and lets the coroutine go on.
    auto result = ui::start(cache().hashOf(file.string()));
    loop_.pump();
    jobs_.runAll(loop_);
    EXPECT_TRUE(result.isCompleted());
    return result.await_resume();
  }

  boost::json::object savedCache() { return boost::json::parse(readFile(cacheFile())).as_object(); }

  // Members are destroyed in reverse order, so the cache goes first, while the jobs and the loop
  // it was using are still there. Keep cache_ last.
  ui::Loop loop_{ui::LoopClock::virtualTime};
  TempFolder dir_;
  HeldJobs jobs_;
  std::unique_ptr<FileHashCache> cache_;
};

TEST_F(FileHashCacheTest, HashesRegularFilesOnlyFollowingLinks) {
  writeFile(dir_ / "abc.txt", "abc");
  std::filesystem::create_directories(dir_ / "folder");
  std::filesystem::create_symlink(dir_ / "abc.txt", dir_ / "link");
  std::filesystem::create_symlink(dir_ / "folder", dir_ / "folder-link");
  std::filesystem::create_symlink(dir_ / "gone", dir_ / "dangling");
  // Opening a pipe with no writer for reading would block, so this case also shows that the status
  // check comes before the read.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct Case {
    std::filesystem::path path;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {dir_ / "abc.txt", kAbcHash},
      {dir_ / "link", kAbcHash},
      {dir_ / "folder", std::nullopt},
      {dir_ / "folder-link", std::nullopt},
      {dir_ / "dangling", std::nullopt},
      {dir_ / "missing", std::nullopt},
      {dir_ / "fifo", std::nullopt},
      // A regular file whose reading fails (reading it at offset 0 gives an I/O error).
      {"/proc/self/mem", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(hash(c.path), c.expected) << c.path;
}

// Of the five paths, the folder and the missing one fail the status check and known.txt is already
// remembered, so the single job reads just abc.txt and changing.txt.
TEST_F(FileHashCacheTest, SeveralFilesAreReadInOneWorkerJobWithHashOfsAnswers) {
  writeFile(dir_ / "abc.txt", "abc");
  writeFile(dir_ / "known.txt", "known");
  writeFile(dir_ / "changing.txt", "before");
  std::filesystem::create_directories(dir_ / "folder");
  const std::string knownHash = *hash(dir_ / "known.txt");
  const std::vector<std::string> paths = {
      (dir_ / "abc.txt").string(), (dir_ / "folder").string(), (dir_ / "missing").string(),
      (dir_ / "known.txt").string(), (dir_ / "changing.txt").string()};

  auto posted = jobs_.posted();
  auto result = ui::start(cache().hashesOf(paths));
  loop_.pump();
  EXPECT_EQ(jobs_.posted() - posted, 1u) << "one job for all that must be read";
  ASSERT_FALSE(result.isCompleted()) << "nothing read on the loop";
  // Falls between the first status and the read: the job hashes the new text, while the size went
  // from 6 to 17 bytes, so the answer is right but is not stored.
  writeFile(dir_ / "changing.txt", "after, and longer");
  jobs_.runAll(loop_);
  ASSERT_TRUE(result.isCompleted());
  const std::vector<std::optional<std::string>> expected = {
      kAbcHash, std::nullopt, std::nullopt, knownHash, sha256Hex("after, and longer")};
  EXPECT_EQ(result.await_resume(), expected);

  // The files read whole are remembered; the one that changed under the read is not.
  posted = jobs_.posted();
  EXPECT_EQ(hash(dir_ / "abc.txt"), kAbcHash);
  EXPECT_EQ(jobs_.posted(), posted);
  // Asked through hashesOf because hashOf would read so small a file on the loop, and no job would
  // show the second read.
  auto again = ui::start(cache().hashesOf({(dir_ / "changing.txt").string()}));
  loop_.pump();
  EXPECT_EQ(jobs_.posted() - posted, 1u) << "read again";
  jobs_.runAll(loop_);
  loop_.pump();
  ASSERT_TRUE(again.isCompleted());
  EXPECT_EQ(again.await_resume()[0], sha256Hex("after, and longer"));
}

TEST_F(FileHashCacheTest, FilesFromEightMebibytesOnAreHashedOnAWorker) {
  struct Case {
    std::int64_t size;
    std::size_t workerJobs;
  };
  // The threshold is 8 * 1024 * 1024 = 8388608 and the comparison is strict, so one byte less
  // stays on the loop and the exact size goes to a worker.
  for (auto c : {Case{8388607, 0}, Case{8388608, 1}}) {
    auto file = dir_ / ("f" + std::to_string(c.size));
    std::string content(std::size_t(c.size), 'x');
    writeFile(file, content);
    auto posted = jobs_.posted();
    auto result = ui::start(cache().hashOf(file.string()));
    loop_.pump();
    EXPECT_EQ(jobs_.posted() - posted, c.workerJobs) << c.size;
    EXPECT_EQ(result.isCompleted(), c.workerJobs == 0) << c.size;
    jobs_.runAll(loop_);
    ASSERT_TRUE(result.isCompleted());
    EXPECT_EQ(result.await_resume(), sha256Hex(content));
  }
}

TEST_F(FileHashCacheTest, SizeAndModificationTimeDecideWhetherToReadAgain) {
  auto file = dir_ / "f.txt";
  writeFile(file, "abc");
  // A fixed time lets the rewrites below leave the status as it was: three bytes and the same
  // millisecond.
  setMtimeMs(file, 1700000000123);
  EXPECT_EQ(hash(file), kAbcHash);

  // Same size, same time, other content: the remembered hash stands.
  writeFile(file, "xyz");
  setMtimeMs(file, 1700000000123);
  EXPECT_EQ(hash(file), kAbcHash);
  // Within the same millisecond too: times are compared in whole milliseconds.
  writeFile(file, "xyz");
  setMtimeMs(file, 1700000000123);
  EXPECT_EQ(hash(file), kAbcHash);

  // A new time, same size: read again.
  setMtimeMs(file, 1700000001000);
  // One differing part of the status is enough for a new read, here the time alone.
  EXPECT_EQ(hash(file), sha256Hex("xyz"));
}

TEST_F(FileHashCacheTest, AFileThatChangesWhileHashedIsNotRemembered) {
  auto file = dir_ / "big.bin";
  writeFile(file, std::string(FileHashCache::workerThreshold, 'a'));
  auto result = ui::start(cache().hashOf(file.string()));
  loop_.pump();
  ASSERT_EQ(jobs_.waiting(), 1u);
  // The four added bytes make the two statuses differ even if both writes fall within one
  // millisecond.
  writeFile(file, std::string(FileHashCache::workerThreshold, 'a') + "tail");
  jobs_.runAll(loop_);
  ASSERT_TRUE(result.isCompleted());
  EXPECT_EQ(result.await_resume(),
            sha256Hex(std::string(FileHashCache::workerThreshold, 'a') + "tail"))
      << "the hash that was computed is returned";

  auto posted = jobs_.posted();
  // The file is now steady, so this read stores its hash and the next call needs no job.
  hash(file);
  EXPECT_EQ(jobs_.posted() - posted, 1u) << "not remembered: read again";
  posted = jobs_.posted();
  hash(file);
  EXPECT_EQ(jobs_.posted() - posted, 0u) << "remembered now";
}

TEST_F(FileHashCacheTest, LoadsOnlyAWellFormedCacheFile) {
  auto file = dir_ / "f.txt";
  writeFile(file, "abc");
  setMtimeMs(file, 1700000000000);
  // No reading of the file gives this hash, so getting it back proves that the answer came from
  // the cache file.
  std::string fake(64, 'f');
  // The 3 is the size of "abc" and the time is the one set above, so the entry matches the file's
  // status whenever it is loaded.
  std::string member = "\"" + file.string() + "\":[3,1700000000000,\"" + fake + "\"]";
  struct Case {
    std::string text;
    bool used;
  };
  const Case cases[] = {
      {"{\"v\":1,\"e\":{" + member + "}}", true},
      {"{\"v\":1,\"e\":{\"/x\":[1,2],\"/y\":{}," + member + "}}", true},  // bad members skipped
      {"{\"v\":1.0,\"e\":{" + member + "}}", true},
      {"{\"v\":2,\"e\":{" + member + "}}", false},
      {"{\"v\":1,\"e\":[]}", false},
      {"{\"v\":1,\"e\":{\"/x\":[\"3\",1,\"h\"]," + member + "}}", false},   // text size
      {"{\"v\":1,\"e\":{" + member + ",\"/x\":[3,1,7]}}", false},           // number hash
      {"{\"v\":1,\"e\":{" + member + ",\"/x\":[1e300,1,\"h\"]}}", false},   // size past 64 bits
      {"{\"v\":1,\"e\":{" + member + ",\"/x\":[3,-1e300,\"h\"]}}", false},  // time past 64 bits
      {"[1]", false},
      {"{\"v\":1,\"e\":{" + member, false},
  };
  for (const auto& c : cases) {
    writeFile(cacheFile(), c.text);
    // A cache loads its file once, so each text needs a new cache.
    cache_.reset();
    EXPECT_EQ(hash(file), c.used ? fake : std::string(kAbcHash)) << c.text;
  }
}

TEST_F(FileHashCacheTest, SavesOnceThreeSecondsAfterTheLastChange) {
  for (int i = 0; i < 10; ++i) {
    writeFile(dir_ / ("f" + std::to_string(i)), std::to_string(i));
    hash(dir_ / ("f" + std::to_string(i)));
    // Half a second is less than the delay, so each change puts the save off again. The last
    // round's 500 ms count too: 500 + 2400 + 100 makes the full three seconds.
    loop_.pump(500ms);
  }
  auto posted = jobs_.posted();
  loop_.pump(2400ms);  // 2.9 s after the last change
  EXPECT_FALSE(std::filesystem::exists(cacheFile()));
  EXPECT_EQ(jobs_.posted(), posted);
  loop_.pump(100ms);
  EXPECT_EQ(jobs_.posted(), posted + 1) << "one write";
  // The write is itself a held job, so the file appears only now.
  jobs_.runAll(loop_);
  auto saved = savedCache();
  EXPECT_EQ(saved.at("v").as_int64(), 1);
  auto& entries = saved.at("e").as_object();
  ASSERT_EQ(entries.size(), 10u);
  auto first = entries.at((dir_ / "f0").string()).as_array();
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(first[2].as_string(), sha256Hex("0"));
  EXPECT_EQ(entries.begin()->key(), (dir_ / "f0").string()) << "insertion order";
  EXPECT_FALSE(std::filesystem::exists(cacheFile().string() + ".tmp"));
}

TEST_F(FileHashCacheTest, OverfullCacheDropsGoneFilesThenEverything) {
  std::filesystem::create_directories(dir_ / "many");
  struct Case {
    int gone;
    std::size_t left;  // entries after the save, the new one included
  };
  // The loaded 20001 entries and the new one make 20002. Without the 10 gone files 19992 remain,
  // which fits; with none gone the count stays above 20000 and all are dropped, the new one too.
  for (auto c : {Case{10, FileHashCache::maxEntries + 1 + 1 - 10}, Case{0, 0}}) {
    boost::json::object members;
    for (std::size_t i = 0; i < FileHashCache::maxEntries + 1; ++i) {
      auto path = dir_ / "many" / std::to_string(i);
      if (int(i) >= c.gone) writeFile(path, "");
      // Size and time need not match the files, since the pruning asks only whether a path exists.
      members[path.string()] = boost::json::array{0, 0, std::string(64, '0')};
    }
    writeFile(cacheFile(), boost::json::serialize(boost::json::object{{"v", 1}, {"e", members}}));
    cache_.reset();
    writeFile(dir_ / "new", "new");
    // Loading marks nothing as changed; hashing a file that is not in the list is what sets off
    // the save.
    hash(dir_ / "new");
    loop_.pump(3s);
    jobs_.runAll(loop_);
    EXPECT_EQ(savedCache().at("e").as_object().size(), c.left) << c.gone << " gone";
  }
}

}  // namespace
}  // namespace app
