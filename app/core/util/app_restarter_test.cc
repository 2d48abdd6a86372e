/*
 * Drives the restarter with real files and a small shell script, while the clock and the quit
 * action are the test's own. The script leaves a file named "started" beside itself, which shows a
 * launch from outside; quits are only counted, so the test process lives on. Several restarters
 * may share one folder, and a new one then plays the part of a later process that knows the past
 * only from the stamp file. The path and time-text tests at the end need no fixture.
 */
#include "app/core/util/app_restarter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/core/diagnostics/diagnostics_fixture.h"
#include "app/core/diagnostics/error_reporter.h"
#include "app/core/util/iso_time.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

class AppRestarterTest : public testing::DiagnosticsFixture {
 protected:
  AppRestarterTest() {
    // Installed before a restarter is made, because the reporter's log folder also serves as the
    // stamp's folder.
    finish(reporter_.install({.supportDirectory = [this] { return dir_; }}));
    // A stand-in program that writes down how it was started.
    program_ = dir_ / "program";
    // The script finds its folder from $0, not from the working directory, so the result lands
    // beside it wherever the launch sets that directory.
    std::ofstream(program_) << "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started\"\n";
    ::chmod(program_.c_str(), 0755);
  }

  // An empty path selects the fixture's script. The callbacks hold the fixture and read now_ at
  // each call, so a test moves time by assigning now_, and the restarter must not outlive the
  // fixture.
  std::unique_ptr<AppRestarter> restarter(std::filesystem::path executable = {}) {
    return std::make_unique<AppRestarter>(
        AppRestarter::Setup{.executable = executable.empty() ? program_ : executable,
                            .stampFolder = [this] { return reporter_.logFolder(); },
                            .quit = [this] { ++quits_; },
                            .now = [this] { return now_; }});
  }

  // Runs a restart through its one-second wait.
  bool restart(AppRestarter& r, const std::string& reason) {
    // The first pump runs the task up to its wait, the second carries it over that second. A
    // failed start must complete here as well, since the result is taken right after.
    auto result = ui::start(r.restart(reason));
    loop_.pump();
    loop_.pump(1s);
    EXPECT_TRUE(result.isCompleted());
    return result.await_resume();
  }

  // The script runs in a process of its own, so its file appears some time after the launch; hence
  // polling for up to five seconds.
  bool started() {
    return loop_.runUntil([&] { return std::filesystem::exists(dir_ / "started"); }, 5s);
  }

  ErrorReporter reporter_;
  std::filesystem::path program_;
  AppRestarter::Clock::time_point now_ = AppRestarter::Clock::now();
  int quits_ = 0;
};

TEST_F(AppRestarterTest, StartsTheProgramAsTheReplacingInstanceThenQuits) {
  auto r = restarter();
  // Started by hand instead of through restart(), so that the state during the wait can be looked
  // at.
  auto result = ui::start(r->restart("кончились файловые дескрипторы (relay, случаев: 1)"));
  loop_.pump();
  ASSERT_TRUE(started());
  EXPECT_EQ(read(dir_ / "started"), "--gapplication-replace\n");
  EXPECT_THAT(read(dir_ / "ui-errors.log"),
              HasSubstr("Автоперезапуск приложения: кончились файловые дескрипторы (relay, "
                        "случаев: 1)\nгде: AppRestarter.restart\n"));
  EXPECT_EQ(parseIsoTime(read(dir_ / ".last-auto-restart")).value() - now_ < 1ms, true);
  // The two steps bracket the one-second wait: at 999 ms nothing has quit, at 1000 ms the old
  // instance ends.
  loop_.pump(999ms);
  EXPECT_EQ(quits_, 0);
  loop_.pump(1ms);
  EXPECT_EQ(quits_, 1);
  EXPECT_TRUE(result.await_resume());
}

TEST_F(AppRestarterTest, OneRestartInThirtyMinutesAlsoAcrossProcesses) {
  auto first = restarter();
  ASSERT_TRUE(restart(*first, "one"));
  ASSERT_TRUE(started());

  struct Case {
    std::chrono::minutes after;
    bool freshProcess;
    bool allowed;
  };
  // The gap's end already counts as allowed: 29 minutes is refused, 30 is not.
  const std::vector<Case> cases{
      {10min, false, false},  // remembered in memory
      {10min, true, false},   // remembered in the stamp file
      {29min, true, false},
      {30min, true, true},
  };
  auto base = now_;
  for (const auto& c : cases) {
    now_ = base + c.after;
    auto r = c.freshProcess ? restarter() : nullptr;
    AppRestarter& which = r ? *r : *first;
    EXPECT_EQ(finish(which.allowedNow()), c.allowed)
        << c.after.count() << " min, fresh " << c.freshProcess;
  }
  // Back inside the gap, a full restart is refused too, and the quit count stays at the 1 of the
  // first restart.
  now_ = base + 10min;
  EXPECT_FALSE(restart(*first, "two"));
  EXPECT_EQ(quits_, 1);
}

TEST_F(AppRestarterTest, AnUnreadableStampDoesNotBlock) {
  std::ofstream(dir_ / ".last-auto-restart") << "yesterday";
  EXPECT_TRUE(finish(restarter()->allowedNow()));
  // The same file with a valid time now blocks, even with blanks and a line break around it.
  std::ofstream(dir_ / ".last-auto-restart", std::ios::trunc)
      << "  " << formatIsoTime(now_, TimeZoneForm::utc, 3) << "\n";
  EXPECT_FALSE(finish(restarter()->allowedNow()));
}

TEST_F(AppRestarterTest, AProgramThatCannotStartLeavesTheAppRunning) {
  auto r = restarter(dir_ / "missing");
  EXPECT_FALSE(restart(*r, "test"));
  EXPECT_EQ(quits_, 0);
  EXPECT_THAT(read(dir_ / "ui-errors.log"), HasSubstr("Автоперезапуск не удался: "));
}

TEST_F(AppRestarterTest, TakingOverAfterAnUpdateIgnoresTheStampAndStartsInTheProgramsFolder) {
  std::filesystem::create_directories(dir_ / "opt");
  const auto program = dir_ / "opt" / "skelvan";
  // This script also writes its working directory, which proves that the program starts in its own
  // folder.
  std::ofstream(program) << "#!/bin/sh\necho \"$(pwd) $@\" > \"$(dirname \"$0\")/started\"\n";
  ::chmod(program.c_str(), 0755);
  // A stamp of this very moment would make restart() refuse; takeOver() has to go ahead
  // regardless.
  std::ofstream(dir_ / ".last-auto-restart") << formatIsoTime(now_, TimeZoneForm::utc, 3);
  restarter(program)->takeOver();
  EXPECT_EQ(quits_, 1);
  ASSERT_TRUE(
      loop_.runUntil([&] { return std::filesystem::exists(dir_ / "opt" / "started"); }, 5s));
  EXPECT_EQ(read(dir_ / "opt" / "started"), (dir_ / "opt").string() + " --gapplication-replace\n");

  restarter(dir_ / "gone")->takeOver();
  EXPECT_EQ(quits_, 2) << "the process ends even when the program cannot start";
}

// Only the marker at the very end is cut; in the middle of a name it belongs to the path.
TEST(AppRestarterPathTest, TheInstalledPathOfAProgramThatAnUpgradeReplaced) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/orvandelconnect/skelvan (deleted)", "/opt/orvandelconnect/skelvan"},
      {"/opt/orvandelconnect/skelvan", "/opt/orvandelconnect/skelvan"},
      {"/opt/a (deleted) b", "/opt/a (deleted) b"},
      {"", ""}};
  for (const auto& [running, installed] : cases) {
    EXPECT_EQ(AppRestarter::installedPath(running), installed) << running;
  }
}

// Three digits keep 123 of the 123456 microseconds, six keep them whole, so only the six-digit
// forms are expected to read back equal. A time without a fraction is valid; a lone date or an
// offset without minutes is not.
TEST(IsoTimeTest, ReadsBackWhatItWritesAndRejectsOtherText) {
  auto when = WallClock::from_time_t(1766000000) + 123456us;
  EXPECT_EQ(formatIsoTime(when, TimeZoneForm::utc, 3), "2025-12-17T19:33:20.123Z");
  EXPECT_EQ(parseIsoTime(formatIsoTime(when, TimeZoneForm::utc, 6)), when);
  EXPECT_EQ(parseIsoTime(formatIsoTime(when, TimeZoneForm::local, 6)), when);
  EXPECT_EQ(parseIsoTime("2025-12-17T19:33:20Z"), when - 123456us);
  for (const char* bad : {"", "2025-12-17", "2025-12-17T19:33:20+03", "soon"}) {
    EXPECT_EQ(parseIsoTime(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace app
