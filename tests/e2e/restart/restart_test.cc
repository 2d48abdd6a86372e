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

#include "gtk_harness.h"

extern char** environ;

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The running instances of the test program.
std::vector<pid_t> instances() {
  const fs::path program = fs::canonical(RESTART_TEST_PROGRAM);
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) == program) {
      // A process that ended but was not reaped yet still names its program.
      std::ifstream status(entry.path() / "status");
      std::string line;
      bool zombie = false;
      while (std::getline(status, line)) {
        if (line.rfind("State:", 0) == 0) zombie = line.find('Z') != std::string::npos;
      }
      if (!zombie) found.push_back(std::stoi(name));
    }
  }
  return found;
}

pid_t launch(bool restartSoon, const std::string& output) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
  if (restartSoon) env.emplace_back("SKELVAN_TEST_RESTART=1");
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  char* argv[] = {const_cast<char*>(RESTART_TEST_PROGRAM), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit) {
  std::optional<int> status;
  waitUntil(
      [&] {
        int s = 0;
        if (waitpid(pid, &s, WNOHANG) != pid) return false;
        status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
        return true;
      },
      limit);
  return status;
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int visibleWindows() {
  std::string out = run("xdotool search --onlyvisible --name '^Orvandel Connect$' 2>/dev/null");
  int count = 0;
  for (char c : out) count += c == '\n';
  return count;
}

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
  pid_t first = launch(true, output_);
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
  pid_t third = launch(false, output_);
  auto handedOver = waitForExit(third, 30s);
  ASSERT_TRUE(handedOver) << readAll(output_);
  EXPECT_EQ(*handedOver, 0);
  EXPECT_EQ(instances(), std::vector<pid_t>{second});
  EXPECT_EQ(visibleWindows(), 1);
}

}  // namespace
}  // namespace gtk_e2e
