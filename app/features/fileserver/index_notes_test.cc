/*
 * Calls both callbacks with a real reporter installed by the fixture class and reads the log file
 * they should end up in.
 */
#include "app/features/fileserver/index_notes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "app/core/diagnostics/diagnostics_fixture.h"
#include "app/core/diagnostics/error_reporter.h"
#include "app/core/diagnostics/fd_exhaustion.h"

namespace app {
namespace {

class IndexNotesTest : public testing::DiagnosticsFixture {
 protected:
  IndexNotesTest() {
    finish(reporter_.install({.supportDirectory = [this] { return dir_; }}));
  }
  ErrorReporter reporter_;
};

TEST_F(IndexNotesTest, NotesAndDescriptorExhaustionReachTheErrorLog) {
  IndexNotes notes = indexNotesToErrorLog();
  notes.note("Папка недоступна", "index scan");
  // A missing file is an ordinary error and is turned down; EMFILE, the process's descriptor
  // limit, is accepted and leaves a restart pending.
  EXPECT_FALSE(notes.fdExhaustion(std::error_code(ENOENT, std::generic_category()), "walk"));
  EXPECT_TRUE(notes.fdExhaustion(std::error_code(EMFILE, std::generic_category()), "walk"));

  const std::string log = read(dir_ / "ui-errors.log");
  EXPECT_THAT(log, ::testing::HasSubstr("Папка недоступна\nгде: index scan\n"));
  EXPECT_THAT(log, ::testing::HasSubstr("Кончились файловые дескрипторы"));
  EXPECT_TRUE(FdExhaustion::shared().pendingRestart());
  // The shared object outlives this test, so the reason is taken out again.
  FdExhaustion::shared().takeRestartReason();
}

}  // namespace
}  // namespace app
