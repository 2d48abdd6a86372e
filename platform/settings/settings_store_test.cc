#include "platform/settings/settings_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/settings/atomic_file.h"

namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("settings-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    file_ = dir_ / "settings.json";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::unique_ptr<SettingsStore> open() {
    return std::make_unique<SettingsStore>(file_,
                                           [this](const std::string& m) { errors_.push_back(m); });
  }

  void finish(ui::Task<void> task) {
    auto done = ui::start(std::move(task));
    ASSERT_TRUE(loop_.runUntil([&] { return done.isCompleted(); }));
    done.await_resume();
  }

  void writeRaw(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string readRaw(const std::filesystem::path& path) { return *readWholeFile(path); }

  ui::Loop loop_{ui::LoopClock::virtualTime};
  std::filesystem::path dir_;
  std::filesystem::path file_;
  std::vector<std::string> errors_;
};

TEST_F(SettingsStoreTest, EveryTypeSurvivesAReopen) {
  {
    auto store = open();
    finish(store->setBool("b", true));
    finish(store->setInt("i", -9007199254740993));
    finish(store->setInt("whole", 3));
    finish(store->setDouble("d", 0.1));
    finish(store->setDouble("whole.d", 3.0));
    finish(store->setString("s", "Аккаунт \"x\"\n\\"));
    finish(store->setStringList("l", {"a", "", "b"}));
    finish(store->setStringList("empty", {}));
  }
  auto store = open();
  EXPECT_EQ(store->getBool("b"), true);
  EXPECT_EQ(store->getInt("i"), -9007199254740993);
  EXPECT_EQ(store->getInt("whole"), 3);
  EXPECT_EQ(store->getDouble("d"), 0.1);
  EXPECT_EQ(store->getDouble("whole.d"), 3.0);
  EXPECT_EQ(store->getString("s"), "Аккаунт \"x\"\n\\");
  EXPECT_EQ(store->getStringList("l"), (StringList{"a", "", "b"}));
  EXPECT_EQ(store->getStringList("empty"), StringList{});
  EXPECT_THAT(store->keys(), ElementsAre("b", "d", "empty", "i", "l", "s", "whole", "whole.d"));
  EXPECT_THAT(errors_, IsEmpty());
}

TEST_F(SettingsStoreTest, ReadsOfAbsentKeysAndOfOtherTypes) {
  auto store = open();
  EXPECT_EQ(store->getString("missing"), std::nullopt);
  EXPECT_FALSE(store->containsKey("missing"));
  finish(store->setInt("n", 1));
  EXPECT_THROW(store->getDouble("n"), SettingTypeError);
  EXPECT_THROW(store->getString("n"), SettingTypeError);
  EXPECT_THROW(store->setDouble("x", NAN), std::invalid_argument);
  EXPECT_THROW(store->setDouble("x", INFINITY), std::invalid_argument);
  EXPECT_FALSE(store->containsKey("x"));
}

TEST_F(SettingsStoreTest, RemovalSurvivesAReopen) {
  {
    auto store = open();
    finish(store->setString("keep", "1"));
    finish(store->setString("drop", "2"));
    finish(store->remove("drop"));
    finish(store->remove("never-there"));
  }
  EXPECT_THAT(open()->keys(), ElementsAre("keep"));
}

TEST_F(SettingsStoreTest, MemoryChangesAtOnceAndUnawaitedWritesStillReachTheFile) {
  std::vector<std::string> changed;
  {
    auto store = open();
    auto subscription =
        store->changes().listen([&](const std::string& key) { changed.push_back(key); });
    for (int i = 0; i < 50; ++i) {
      (void)store->setInt("counter", i);  // never awaited
      EXPECT_EQ(store->getInt("counter"), i);
    }
    (void)store->remove("counter");
    auto last = store->setString("last", "x");
    EXPECT_FALSE(store->containsKey("counter"));
    finish(std::move(last));
    EXPECT_EQ(changed.size(), 52u);
    EXPECT_EQ(changed.back(), "last");
  }
  auto store = open();
  EXPECT_THAT(store->keys(), ElementsAre("last"));
}

TEST_F(SettingsStoreTest, ChangesStillQueuedWhenTheStoreGoesAreWritten) {
  {
    auto store = open();
    (void)store->setString("first", "1");
    (void)store->setString("second", "2");  // queued behind the first write
  }
  EXPECT_THAT(open()->keys(), ElementsAre("first", "second"));
}

// A teardown with writes under way: the loop waits for them, and a store that goes first ends
// them itself, so that no awaiter waits for ever and no thread reaches a loop that has gone.
TEST_F(SettingsStoreTest, AwaitersOfWritesUnderWayHearTheirEndWhenTheLoopOrTheStoreEnds) {
  std::vector<std::string> heard;
  auto await = [&heard](ui::Task<void> write, std::string key) {
    ui::runToEnd([&heard, write = std::move(write), key]() mutable -> ui::Task<void> {
      co_await std::move(write);
      heard.push_back(key);
    });
  };
  auto store = open();
  await(store->setString("first", "1"), "first");
  EXPECT_TRUE(loop_.hasWorkInFlight());
  ASSERT_TRUE(loop_.runUntil([&] { return !loop_.hasWorkInFlight(); }));
  EXPECT_THAT(heard, ElementsAre("first"));

  await(store->setString("second", "2"), "second");  // under way
  await(store->setString("third", "3"), "third");    // queued behind it
  store.reset();
  loop_.pump();
  EXPECT_THAT(heard, ElementsAre("first", "second", "third"));
  EXPECT_THAT(open()->keys(), ElementsAre("first", "second", "third"));
}

TEST_F(SettingsStoreTest, FailedWriteReachesTheCallerAndTheNextWriteCatchesUp) {
  auto store = open();
  finish(store->setString("a", "1"));
  std::filesystem::remove_all(dir_);

  auto failed = ui::start(store->setString("b", "2"));
  ASSERT_TRUE(loop_.runUntil([&] { return failed.isCompleted(); }));
  EXPECT_THROW(failed.await_resume(), std::system_error);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0], HasSubstr("cannot write settings file"));
  EXPECT_EQ(store->getString("b"), "2");

  std::filesystem::create_directories(dir_);
  finish(store->setString("c", "3"));
  EXPECT_THAT(open()->keys(), ElementsAre("a", "b", "c"));
}

TEST_F(SettingsStoreTest, TheReplacedGenerationIsKeptAsTheBackup) {
  auto store = open();
  finish(store->setString("v", "first"));
  finish(store->setString("v", "second"));
  EXPECT_EQ(readRaw(file_.string() + ".bak"), R"({"v":"first"})");
  EXPECT_EQ(readRaw(file_), R"({"v":"second"})");
  EXPECT_FALSE(std::filesystem::exists(file_.string() + ".tmp"));
}

TEST_F(SettingsStoreTest, DamagedFileFallsBackToTheLastGoodCopyAndKeepsIt) {
  struct Case {
    const char* name;
    std::string damaged;
  };
  const Case cases[] = {
      {"cut short", R"({"v":"new","w":)"}, {"empty", ""},
      {"not an object", R"(["v"])"},       {"foreign value", R"({"v":{"x":1}})"},
      {"list of numbers", R"({"v":[1]})"}, {"number beyond a double", R"({"v":"new","w":1e999})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errors_.clear();
    writeRaw(file_.string() + ".bak", R"({"v":"good"})");
    writeRaw(file_, c.damaged);
    auto store = open();
    EXPECT_EQ(store->getString("v"), "good");
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_THAT(errors_[0], HasSubstr("loaded the last good copy"));

    // The damaged file must not become the backup: a crash right after this write still finds
    // a good generation.
    finish(store->setString("w", "1"));
    EXPECT_EQ(readRaw(file_.string() + ".bak"), R"({"v":"good"})");
    finish(store->setString("w", "2"));
    EXPECT_EQ(readRaw(file_.string() + ".bak"), R"({"v":"good","w":"1"})");
  }
}

TEST_F(SettingsStoreTest, DamagedFileWithoutAGoodCopyStartsEmptyAndSaysSo) {
  writeRaw(file_, "{");
  auto store = open();
  EXPECT_THAT(store->keys(), IsEmpty());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0], HasSubstr("starting with empty settings"));
}

}  // namespace
}  // namespace platform
