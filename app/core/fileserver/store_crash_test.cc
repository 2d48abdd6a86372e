// A kill -9 at any moment of a save leaves the old or the new file, never a broken one: a
// child process saves again and again and is killed at moments that move through the writes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <iostream>
#include <thread>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/fileserver_test_support.h"
#include "app/core/fileserver/folder_index.h"
#include "platform/settings/atomic_file.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

constexpr int kRounds = 24;

// Runs `work` in a child, kills it `delay` after it reports that it started (and, with
// `writing`, after that file appeared: a write is under way), and reaps it.
void killDuring(const std::function<void(int report)>& work, std::chrono::microseconds delay,
                const std::optional<fs::path>& writing) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    work(fds[1]);
    _exit(0);
  }
  ::close(fds[1]);
  char started;
  ASSERT_EQ(::read(fds[0], &started, 1), 1);
  if (writing) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fs::exists(*writing) && std::chrono::steady_clock::now() < limit) {
    }
  }
  std::this_thread::sleep_for(delay);  // a real wait, only to place the kill
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
  ::close(fds[0]);
}

// Even rounds: anywhere in the first 200 ms. Odd rounds: within the first 2 ms of a write.
std::chrono::microseconds killPoint(int round) {
  int step = (round * 7919) % kRounds;
  return std::chrono::microseconds(round % 2 ? step * 2000 / kRounds : step * 200000 / kRounds);
}
std::optional<fs::path> killWhileWriting(int round, const fs::path& file) {
  if (round % 2 == 0) return std::nullopt;
  return fs::path(file.string() + ".tmp");
}

class StoreCrashTest : public ::testing::Test {
 protected:
  StoreCrashTest() { fs::create_directories(support); }
  ~StoreCrashTest() override {
    EXPECT_GT(midWrite, 0) << "no kill landed inside a write";
    std::cout << midWrite << " of " << kRounds << " kills landed inside a write\n";
  }

  TempFolder dir;
  fs::path support = dir / "support";
  int midWrite = 0;  // kills that left a temporary file: they hit a write
};

TEST_F(StoreCrashTest, IndexSavesSurviveKills) {
  auto root = dir / "root";
  fs::create_directories(root);
  auto indexFile = support / "fs_index_d1.json";
  std::int64_t lastVersion = 0;

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    killDuring(
        [&](int report) {
          ui::Loop loop(ui::LoopClock::real);
          WorkerPool pool(2);
          FileHashCache hashes(support, pool.offLoop());
          FolderIndex::Options options;
          options.supportDir = support;
          options.hashes = &hashes;
          options.offLoop = pool.offLoop();
          FolderIndex index("d1", root.string(), options);
          bool reported = false;
          for (int generation = 0;; ++generation) {
            // Each turn adds a few tombstones with very long names, so that most of the time
            // goes into writing the file, then saves.
            auto done = ui::start(index.exclusive<void>([&]() -> ui::Task<void> {
              for (int i = 0; i < 20; ++i) {
                index.seedTombstone("r" + std::to_string(round) + "/g" +
                                    std::to_string(generation) + "/" + std::to_string(i) +
                                    std::string(4000, 'x'));
              }
              co_await index.flush();
            }));
            if (!loop.runUntil([&] { return done.isCompleted(); }, std::chrono::seconds(30)) ||
                done.hasError()) {
              _exit(3);
            }
            if (!reported) {
              reported = ::write(report, "s", 1) == 1;
            }
          }
        },
        killPoint(round), killWhileWriting(round, indexFile));

    midWrite += fs::remove(indexFile.string() + ".tmp");  // none left for the next round
    // What is on disk must load whole: a valid index of this root, never older than before.
    auto text = platform::readWholeFile(indexFile);
    if (!text) {
      EXPECT_EQ(lastVersion, 0) << "the index file went missing";
      continue;
    }
    boost::json::value doc;
    ASSERT_NO_THROW(doc = boost::json::parse(*text)) << "broken index file";
    auto& object = doc.as_object();
    EXPECT_EQ(object.at("root").as_string(), root.string());
    auto version = object.at("version").as_int64();
    EXPECT_GE(version, lastVersion);
    EXPECT_EQ(std::int64_t(object.at("files").as_array().size()), version)
        << "one tombstone per change";
    lastVersion = version;
  }
  EXPECT_GT(lastVersion, 0) << "no save ever finished: the kills came too early";
}

TEST_F(StoreCrashTest, HashCacheSavesSurviveKills) {
  auto files = dir / "files";
  fs::create_directories(files);
  auto cacheFile = support / "fs_hash_cache.json";
  std::size_t lastCount = 0;

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    killDuring(
        [&](int report) {
          ui::Loop loop(ui::LoopClock::real);
          WorkerPool pool(2);
          FileHashCache cache(support, pool.offLoop(), ui::Duration::zero());
          bool reported = false;
          for (int i = 0;; ++i) {
            auto file = files / (std::to_string(i) + std::string(150, 'n'));
            if (!fs::exists(file)) testing::writeFile(file, std::to_string(i));
            auto hash = ui::start(cache.hashOf(file.string()));
            loop.runUntil([&] { return hash.isCompleted(); });
            loop.pump();  // the save of a zero delay falls due at once
            if (!reported) reported = ::write(report, "s", 1) == 1;
          }
        },
        killPoint(round), killWhileWriting(round, cacheFile));

    midWrite += fs::remove(cacheFile.string() + ".tmp");
    auto text = platform::readWholeFile(cacheFile);
    if (!text) {
      EXPECT_EQ(lastCount, 0u) << "the cache file went missing";
      continue;
    }
    boost::json::value doc;
    ASSERT_NO_THROW(doc = boost::json::parse(*text)) << "broken cache file";
    auto& entries = doc.at("e").as_object();
    for (auto& [path, entry] : entries) {
      ASSERT_EQ(entry.as_array().size(), 3u) << path;
      EXPECT_EQ(entry.as_array()[2].as_string().size(), 64u) << path;
    }
    EXPECT_GE(entries.size(), lastCount);
    lastCount = entries.size();
  }
  EXPECT_GT(lastCount, 0u) << "no save ever finished: the kills came too early";
}

}  // namespace
}  // namespace app
