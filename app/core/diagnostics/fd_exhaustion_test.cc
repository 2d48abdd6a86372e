/*
 * Checks which errors count as descriptor exhaustion, and how long a noted one asks for a restart.
 * The first test is a plain table over the static classifier. The second drives one noted case
 * after another on the fixture's loop and reads the notes back from the reporter's log.
 */
#include "app/core/diagnostics/fd_exhaustion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "app/core/diagnostics/diagnostics_fixture.h"
#include "app/core/diagnostics/error_reporter.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// The what() text becomes "accept: " followed by the system's message for the code, which the log
// test below relies on.
std::exception_ptr systemError(int code) {
  return std::make_exception_ptr(std::system_error(code, std::generic_category(), "accept"));
}

TEST(FdExhaustionTest, RecognisesExhaustionByCodeOrText) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool exhausted;
  };
  // The rows cover the routes through the classifier: by code, by text in any Latin case, by the
  // Russian message, and a thrown int that has neither code nor text of its own.
  const std::vector<Case> cases{
      {"EMFILE", systemError(EMFILE), true},
      {"ENFILE", systemError(ENFILE), true},
      {"file system EMFILE",
       std::make_exception_ptr(std::filesystem::filesystem_error(
           "directory_iterator", std::error_code(EMFILE, std::generic_category()))),
       true},
      {"no buffer space, any case", std::make_exception_ptr(std::runtime_error("No Buffer SPACE")),
       true},
      {"text of the socket layer",
       std::make_exception_ptr(std::runtime_error("connect: Too many open files")), true},
      {"Russian text", std::make_exception_ptr(std::runtime_error("слишком много открытых файлов")),
       true},
      {"refused", systemError(ECONNREFUSED), false},
      {"other text", std::make_exception_ptr(std::runtime_error("connection reset")), false},
      {"not an exception class", std::make_exception_ptr(42), false},
  };
  for (const auto& c : cases) EXPECT_EQ(FdExhaustion::looksLike(c.error), c.exhausted) << c.name;
}

class FdExhaustionNoteTest : public testing::DiagnosticsFixture {
 protected:
  FdExhaustionNoteTest() {
    // Installing makes reporter_ the one that ErrorReporter::shared returns, which is how the
    // notes of exhaustion_ reach this log. With no version source, that step is skipped.
    finish(reporter_.install({.supportDirectory = [this] { return dir_; }}));
  }
  ErrorReporter reporter_;
  FdExhaustion exhaustion_;
};

TEST_F(FdExhaustionNoteTest, ANotedExhaustionAsksForARestartForFiveMinutes) {
  EXPECT_FALSE(exhaustion_.noteIf(systemError(ECONNREFUSED), "relay"));
  EXPECT_FALSE(exhaustion_.pendingRestart());

  EXPECT_TRUE(exhaustion_.noteIf(systemError(EMFILE), "relay"));
  loop_.pump(1s);
  // This comes within the 10 s repeat window but is still written, because the case number makes
  // its message differ from the first.
  EXPECT_TRUE(exhaustion_.noteIf(systemError(EMFILE), "sync"));
  std::string log = read(dir_ / "ui-errors.log");
  EXPECT_THAT(log, ::testing::HasSubstr("Кончились файловые дескрипторы (accept: "));
  EXPECT_THAT(log, ::testing::HasSubstr("Случай №2 за запуск.\nгде: sync\n"));

  // The first note is now 300.999 s old, so only the second can keep the request alive. One
  // millisecond later that one is exactly 300 s old and has expired.
  loop_.pump(300s - 1ms);
  EXPECT_TRUE(exhaustion_.pendingRestart());
  loop_.pump(1ms);
  EXPECT_FALSE(exhaustion_.pendingRestart());
  EXPECT_EQ(exhaustion_.takeRestartReason(), std::nullopt);

  EXPECT_TRUE(exhaustion_.noteIf(systemError(ENFILE), "scan"));
  // The refused connection was not counted, and expiry did not reset the count, so this is case 3.
  EXPECT_EQ(exhaustion_.takeRestartReason(), "кончились файловые дескрипторы (scan, случаев: 3)");
  EXPECT_FALSE(exhaustion_.pendingRestart()) << "taking the reason clears the record";
}

}  // namespace
}  // namespace app
