/*
 * Exercises the reporter through the log file it writes and the generation number it raises. The
 * fixture installs a reporter on a temporary log folder and a loop whose time the tests move with
 * pump, so the repeat and heal windows are checked to the millisecond without real waiting. Tests
 * that need the log on disk call install first; the buffer test records before it on purpose.
 */
#include "app/core/diagnostics/error_reporter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "app/core/diagnostics/diagnostics_fixture.h"
#include "ui/loop/time.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

ui::Task<AppVersion> version() { co_return AppVersion{2673, "2.2.77"}; }
// The co_return is never reached, but it makes this function a coroutine, so the exception arises
// in the coroutine body as it would from a real version source that fails.
ui::Task<AppVersion> noProgram() {
  throw std::runtime_error("no handler");
  co_return AppVersion{};
}

class ErrorReporterTest : public testing::DiagnosticsFixture {
 protected:
  void install(std::function<ui::Task<AppVersion>()> versionSource = version) {
    finish(reporter_.install(
        {.version = std::move(versionSource), .supportDirectory = [this] { return dir_; }}));
  }
  std::string log() { return read(dir_ / "ui-errors.log"); }
  // The records' first lines.
  std::vector<std::string> headers() {
    std::vector<std::string> found;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line);) {
      // Searching backwards from position 0 can match only at the start of the line, so this is a
      // prefix test.
      if (line.rfind("\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500 ", 0) == 0) {
        found.push_back(line);
      }
    }
    return found;
  }

  // Declared in the derived fixture, so it is destroyed before base members such as loop_, which
  // its destructor still uses to remove the hooks.
  ErrorReporter reporter_;
};

TEST_F(ErrorReporterTest, ARecordHasItsHeaderTrimmedMessagePlaceAndStack) {
  install();
  std::string stack;
  // 45 frames exceed the 40 that a record keeps, so frame 40 must be the last one written.
  for (int i = 1; i <= 45; ++i) stack += "frame " + std::to_string(i) + "\n";
  reporter_.record("ASYNC", "\n\n  socket closed\n  while reading \n", stack, "  FileServer  ");

  std::string text = log();
  std::regex header(
      "^(?:\u2500){8} \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d+ \u00B7 ASYNC \u00B7 "
      "v2\\.2\\.77\\+2673 \u00B7 linux\n");
  EXPECT_TRUE(std::regex_search(text, header)) << text;
  EXPECT_THAT(text, HasSubstr("linux\nsocket closed\n  while reading\nгде: FileServer\nframe 1\n"));
  EXPECT_THAT(text, HasSubstr("frame 40\n"));
  EXPECT_THAT(text, Not(HasSubstr("frame 41")));
}

// The version source throws, yet installation goes on to set the log path; the header merely lacks
// its version part.
TEST_F(ErrorReporterTest, ANoteWithoutAPlaceHasNoPlaceLineAndNoVersionWhenTheProgramIsSilent) {
  install(noProgram);
  ErrorReporter::note("  started  ");
  EXPECT_EQ(headers().size(), 1u);
  EXPECT_THAT(headers()[0], ::testing::EndsWith(" \u00B7 NOTE \u00B7 linux"));
  EXPECT_THAT(log(), ::testing::EndsWith(" \u00B7 linux\nstarted\n"));
}

TEST_F(ErrorReporterTest, RepeatsWithinTenSecondsOfTheLastSightingAreDropped) {
  install();
  struct Case {
    std::chrono::milliseconds after;
    std::string message;
    std::string stack;
    bool written;
  };
  // Each delay counts from the case before. The third case comes 19998 ms after the written record
  // but only 9999 ms after the last sighting, so it is dropped; the fourth comes exactly 10000 ms
  // later, and the window excludes its end.
  const std::vector<Case> cases{
      {0ms, "disk full\nfirst detail", "a\nb\nc\nd", true},
      {9999ms, "disk full\nother detail", "a\nb\nc\nchanged", false},  // same key
      {9999ms, "disk full", "a\nb\nc", false},  // still a repeat: the last sighting counts
      {10000ms, "disk full", "a\nb\nc", true},
      {0ms, "disk full", "a\nb\nX", true},  // differs in the third stack line
      {0ms, "disk FULL", "a\nb\nc", true},
  };
  std::size_t expected = 0;
  for (const auto& c : cases) {
    loop_.pump(c.after);
    reporter_.record("ASYNC", c.message, c.stack);
    if (c.written) ++expected;
    EXPECT_EQ(headers().size(), expected) << c.message << " after " << c.after.count();
  }
}

TEST_F(ErrorReporterTest, RecordsBeforeInstallWaitInABufferOfFifty) {
  // The messages all differ, so the missing ten records are due to the buffer's limit and not to
  // the repeat filter.
  for (int i = 1; i <= 60; ++i) reporter_.record("NOTE", "note " + std::to_string(i));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ui-errors.log"));
  install();
  std::string text = log();
  EXPECT_EQ(headers().size(), 50u);
  // The newline in the pattern keeps "note 1" from matching "note 10".
  EXPECT_LT(text.find("note 1\n"), text.find("note 2\n"));
  EXPECT_LT(text.find("note 49\n"), text.find("note 50\n"));
  EXPECT_THAT(text, Not(HasSubstr("note 51")));
}

TEST_F(ErrorReporterTest, AnAppendPastTheLimitKeepsTheTailWithoutCuttingACharacter) {
  install();
  // Two-byte letters throughout; one of the two prefixes puts the cut inside a letter.
  std::string filler;
  while (filler.size() < 524300) filler += "ж";
  for (std::string prefix : {"x", "xy"}) {
    SCOPED_TRACE(prefix);
    // The file is already past 524288 bytes before the record, so a single append triggers the
    // cut.
    std::ofstream(dir_ / "ui-errors.log", std::ios::binary | std::ios::trunc) << prefix << filler;
    std::string last = "последняя запись " + prefix;
    reporter_.record("NOTE", last);
    std::string text = log();
    // A cut between two letters keeps all 196608 bytes; a cut inside a letter drops its second
    // byte and keeps 196607.
    EXPECT_LE(text.size(), 196608u);
    EXPECT_GE(text.size(), 196607u);
    EXPECT_EQ(text.substr(0, 2), "ж") << "starts at a character boundary";
    EXPECT_THAT(text, ::testing::EndsWith(last + "\n"));
  }
  auto trimmed = log().size();
  // The trimmed file is far below the limit, so this append only makes it grow.
  reporter_.record("NOTE", "below the limit again");
  EXPECT_GT(log().size(), trimmed);
}

TEST_F(ErrorReporterTest, TheHooksRecordWidgetAndLoopErrors) {
  install();
  ui::reportToolkitError(ui::describeError(std::make_exception_ptr(std::runtime_error("bad row")),
                                           "widgets library", "ServerRow"));
  loop_.reportError(std::make_exception_ptr(std::runtime_error("lost task")));
  std::string text = log();
  EXPECT_THAT(text, HasSubstr(" \u00B7 WIDGETS \u00B7 "));
  // The separator after the library name loses its trailing space to trimming, and the error's
  // context lands in the stack's place.
  EXPECT_THAT(text, HasSubstr("bad row\nгде: widgets library \u00B7\nServerRow\n"));
  EXPECT_THAT(text, HasSubstr(" \u00B7 ASYNC \u00B7 v2.2.77+2673 \u00B7 linux\nlost task\n"));
}

TEST_F(ErrorReporterTest, FailedBuildsHealAtMostThreeTimesInTenMinutes) {
  install();
  std::vector<std::int64_t> generations;
  reporter_.uiGeneration().addListener(
      [&] { generations.push_back(reporter_.uiGeneration().value()); });
  auto fail = [&] {
    auto shown = reporter_.placeholderFor({});
    EXPECT_TRUE(shown);
  };

  fail();
  fail();  // while a heal is scheduled: nothing more
  loop_.pump(199ms);
  EXPECT_TRUE(generations.empty());
  loop_.pump(1ms);
  EXPECT_EQ(generations, (std::vector<std::int64_t>{1}));

  // The second request in the window waits 2 x 200 ms, so nothing may happen at 399 ms.
  fail();
  loop_.pump(399ms);
  EXPECT_EQ(generations.size(), 1u) << "the second heal waits 400 ms";
  loop_.pump(1ms);
  fail();
  loop_.pump(600ms);
  EXPECT_EQ(generations, (std::vector<std::int64_t>{1, 2, 3}));

  fail();  // a fourth failure in the same ten minutes
  loop_.pump(5s);
  EXPECT_EQ(generations.size(), 3u);

  // With the earlier pumps this makes 606.2 s since the window opened, more than the 600 s needed.
  // The count starts over, so the next wait is 200 ms again.
  loop_.pump(600s);
  fail();  // a new window
  loop_.pump(200ms);
  EXPECT_EQ(generations, (std::vector<std::int64_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace app
