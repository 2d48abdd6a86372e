// The self-restart of the real program under a virtual display and a private session bus: the
// instance started by the restart takes over, the old one ends, and one window shows.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core_program.h"

extern char** environ;

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class RestartTest : public ::testing::Test {
 protected:
  RestartTest() {
    // The restarted instance is a grandchild: it comes back to this process when its parent
    // ends, so that the test can reap it.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    output_ = fs::temp_directory_path() / ("restart-test-" + std::to_string(getpid()) + ".out");
    const char* data = std::getenv("XDG_DATA_HOME");
    support_ = fs::path(data ? data : "") / "com.orvandelconnect.skelvan";
  }
  ~RestartTest() override {
    for (pid_t pid : instances()) {
      kill(pid, SIGTERM);
      if (!waitForExit(pid, 10s)) kill(pid, SIGKILL);
    }
    fs::remove(output_);
  }

  WindowManager wm_;
  fs::path output_;
  fs::path support_;
};

TEST_F(RestartTest, TheRestartedInstanceTakesOverAndIsTheOnlyOne) {
  pid_t first = launch({"SKELVAN_TEST_RESTART=1"}, output_);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(waitUntil([] { return visibleWindows() == 1; }, 30s)) << readAll(output_);

  auto status = waitForExit(first, 30s);
  ASSERT_TRUE(status) << "the old instance ends\n" << readAll(output_);
  EXPECT_EQ(*status, 0);

  std::vector<pid_t> running;
  ASSERT_TRUE(waitUntil([&] { return (running = instances()).size() == 1; }, 20s))
      << running.size() << " instances\n"
      << readAll(output_);
  const pid_t second = running.front();
  EXPECT_NE(second, first);
  ASSERT_TRUE(waitUntil([] { return visibleWindows() == 1; }, 30s)) << readAll(output_);

  // The new instance asks for a restart too, two seconds after its start; the limit refuses.
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(instances(), std::vector<pid_t>{second});
  EXPECT_EQ(visibleWindows(), 1);
  std::string log = readAll(support_ / "ui-errors.log");
  EXPECT_EQ(log.find("Автоперезапуск приложения: test"),
            log.rfind("Автоперезапуск приложения: test"))
      << log;
  EXPECT_NE(log.find("Автоперезапуск приложения: test"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(support_ / ".last-auto-restart"));

  // It is the session's instance now: a plain launch hands over to it and ends.
  pid_t third = launch({}, output_);
  auto handedOver = waitForExit(third, 30s);
  ASSERT_TRUE(handedOver) << readAll(output_);
  EXPECT_EQ(*handedOver, 0);
  EXPECT_EQ(instances(), std::vector<pid_t>{second});
  EXPECT_EQ(visibleWindows(), 1);
}

}  // namespace
}  // namespace gtk_e2e
