// The first connect from end to end: the core's controller in the desktop program, the
// program's client of the helper socket, and the real daemon running the engine stand-ins.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "helper_harness.h"

// Runs the desktop program against a real helper daemon and checks the tunnel from both ends.
// `Program` launches an executable in its own temporary folder, sends it commands by appending to
// one file there and polls another for the results. Each test starts the daemon before the
// program, whose environment names the daemon's root. The first test connects and disconnects by
// command; the second sends no command and follows the daemon's status while the engine is killed
// and replaced.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// `from` must not be empty, or the search would match at every position and never end. The search
// resumes after the inserted text, so a `to` that contains `from` is not replaced again.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The program with a test core, reaching the daemon under `helperRoot`.
class Program {
 public:
  explicit Program(const std::string& helperRoot, const char* program = CONNECT_TEST_PROGRAM) {
    char pattern[] = "/tmp/connect-e2e-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    std::vector<std::string> env;
    // An inherited helper root is dropped, so the entry added below is the only one the program
    // can find.
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string_view(*entry).rfind("SKELVAN_HELPER_ROOT=", 0) != 0) env.emplace_back(*entry);
    }
    env.push_back("SKELVAN_HELPER_ROOT=" + helperRoot);
    std::vector<char*> envp;
    // These pointers lead into the strings of `env`, which must not change from here until the
    // exec.
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string dirArg = "--dir=" + dir_;
    char* argv[] = {const_cast<char*>(program), dirArg.data(), nullptr};
    const int out = ::open((dir_ + "/output").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    pid_ = ::fork();
    // The argument and environment arrays are ready before the fork, so the child only makes
    // system calls. If the exec fails, `_exit` ends it without running the test process's exit
    // handlers.
    if (pid_ == 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
    ::close(out);
  }

  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      if (!waitUntil([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10s)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    // Checked after the program has ended, so that reports written at exit count too, and before
    // the folder with the output is removed.
    for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
      EXPECT_EQ(output().find(mark), std::string::npos) << output();
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // The test core remembers how many lines it has run, so this file may only grow.
  void command(const std::string& line) {
    std::ofstream(dir_ + "/commands", std::ios::app) << line << '\n' << std::flush;
  }

  std::vector<std::string> report() const {
    std::vector<std::string> lines;
    std::istringstream in(readFileText(dir_ + "/report"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Waits until the report holds these lines in this order after line `from`; the index after
  // the last one, or nullopt.
  std::optional<std::size_t> waitForLines(const std::vector<std::string>& lines, std::size_t from,
                                          Millis limit = 20s) const {
    std::optional<std::size_t> end;
    waitUntil(
        [&] {
          const std::vector<std::string> seen = report();
          std::size_t at = from;
          for (const std::string& line : lines) {
            // Other lines may stand between the wanted ones. With `from` 2 and wanted lines at
            // indexes 3 and 5, the result is 6. The `min` keeps the start inside a report that is
            // still shorter than `from`.
            auto found = std::find(seen.begin() + std::min(at, seen.size()), seen.end(), line);
            if (found == seen.end()) return false;
            at = static_cast<std::size_t>(found - seen.begin()) + 1;
          }
          end = at;
          return true;
        },
        limit);
    return end;
  }

  // The first matching line wins, and no match gives an empty string: "client ab" with the prefix
  // "client " gives "ab".
  std::string value(const std::string& prefix) const {
    for (const std::string& line : report()) {
      if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    return "";
  }

  std::string startConfig() const { return readFileText(dir_ + "/start-config"); }
  std::string output() const { return readFileText(dir_ + "/output"); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

std::string describe(const Program& program) {
  std::string text = "report:\n";
  for (const std::string& line : program.report()) text += "  " + line + "\n";
  return text + "output:\n" + program.output();
}

// Signal 0 delivers nothing and only tests for the process. An ended process still counts as
// present until its parent has reaped it.
bool processGone(pid_t pid) { return ::kill(pid, 0) != 0; }

TEST(Connect, TheCoresConnectRunsTheEngineUntilTheCoreDisconnects) {
  HelperDaemon daemon(DaemonMode::Prefixed);
  daemon.start();
  Program program(daemon.prefix());

  // Subscribing asks the daemon for the status.
  auto at = program.waitForLines({"state disconnected"}, 0);
  ASSERT_TRUE(at) << describe(program);
  const std::string clientId = program.value("client ");
  ASSERT_FALSE(clientId.empty());

  // The reply to a request and the status events travel separately: only the states keep
  // their order.
  program.command("connect");
  // Both waits start from the same index, because "connect done" may come before, between or after
  // the states.
  const auto started = program.waitForLines({"connect done"}, *at);
  at = program.waitForLines({"state connecting", "state connected"}, *at);
  ASSERT_TRUE(started && at) << describe(program);

  // The daemon runs the configuration that the core built, for the core's account slot.
  const std::string config = program.startConfig();
  ASSERT_NE(config.find("nl.e2e.example"), std::string::npos) << config;
  // The recorded configuration still has placeholders for the rule files, while the daemon's copy
  // holds real paths.
  std::string expected = replaced(config, "__GEOIP_RU_SRS__", daemon.binDir() + "/geoip-ru.srs");
  expected = replaced(expected, "__GEOSITE_ADS_SRS__", daemon.binDir() + "/geosite-ads.srs");
  EXPECT_EQ(daemon.dataFile("singbox-config.json"), expected);
  HelperClient observer(daemon.socketPath());
  EXPECT_EQ(observer.request("STATUS"), "OK\nconnected");
  EXPECT_EQ(observer.request("BOOTVPNGET"), "OK\n0\n" + clientId);
  const pid_t engine = daemon.enginePid("sing-box");
  ASSERT_GT(engine, 0);
  EXPECT_FALSE(processGone(engine));

  program.command("disconnect");
  const auto stopped = program.waitForLines({"disconnect done"}, *at);
  // `at` is already past "state connected", so the "state disconnected" from the start cannot
  // match here.
  at = program.waitForLines({"state disconnected"}, *at);
  ASSERT_TRUE(stopped && at) << describe(program);
  const std::vector<std::string> events = daemon.engineEvents("sing-box");
  EXPECT_NE(std::find(events.begin(), events.end(), "SIGTERM"), events.end());
  EXPECT_TRUE(waitUntil([&] { return processGone(engine); }, 5s));
  EXPECT_EQ(observer.request("STATUS"), "OK\ndisconnected");
}

TEST(Connect, AutoConnectBringsTheTunnelUpAtStartAndBackFiveSecondsAfterTheEngineDied) {
  HelperDaemon daemon(DaemonMode::Prefixed);
  daemon.start();
  Program program(daemon.prefix(), AUTO_CONNECT_TEST_PROGRAM);
  HelperClient observer(daemon.socketPath());
  auto tunnelConnected = [&] { return observer.request("STATUS") == "OK\nconnected"; };

  // Nobody clicks: the stored server's tunnel comes up by itself.
  ASSERT_TRUE(waitUntil(tunnelConnected, 60s)) << describe(program);
  ASSERT_NE(daemon.dataFile("singbox-config.json").find("nl.e2e.example"), std::string::npos);
  const pid_t engine = daemon.enginePid("sing-box");
  ASSERT_GT(engine, 0);

  // Taken before the kill, so the measured time cannot come out shorter than the real wait.
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(engine, SIGKILL), 0);
  pid_t next = -1;
  ASSERT_TRUE(waitUntil(
      [&] {
        next = daemon.enginePid("sing-box");
        return next > 0 && next != engine;
      },
      30s))
      << describe(program);
  const auto after = std::chrono::steady_clock::now() - killed;
  EXPECT_GE(after, 5s) << "the first reconnect waits 5 s";
  // Leaves 3 s beyond the wait for starting the new engine and noticing it.
  EXPECT_LT(after, 8s);
  EXPECT_TRUE(waitUntil(tunnelConnected, 10s)) << describe(program);
}

}  // namespace
