#pragma once

// Restarts the app's program, at most once in 30 minutes, also across restarts: the time of
// the last one is kept in ".last-auto-restart" beside the error log.
//
// The program lets only one instance run per session and hands a second launch over to the
// first. So the new process is started with the option that makes it replace the running
// instance instead; the old one then ends.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/loop/task.h"

namespace app {

inline constexpr const char* kRestartStampName = ".last-auto-restart";
// Makes a new instance take over from the running one.
inline constexpr const char* kReplaceOption = "--gapplication-replace";

class AppRestarter {
 public:
  using Clock = std::chrono::system_clock;

  struct Setup {
    // The program to start, and its arguments.
    std::filesystem::path executable;
    std::vector<std::string> arguments{kReplaceOption};
    // The stamp's folder; none while the log's place is unknown.
    std::function<std::optional<std::filesystem::path>()> stampFolder;
    // Ends this process.
    std::function<void()> quit;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };

  // The one start-up configures; until then it restarts the running program and exits.
  static AppRestarter& shared();
  static void configure(Setup setup);
  // The program's installed path: after a package upgrade replaced it, the running one reads
  // as "<path> (deleted)", while the new program sits at <path>.
  static std::filesystem::path runningExecutable();
  static std::filesystem::path installedPath(const std::filesystem::path& running);

  explicit AppRestarter(Setup setup) : setup_(std::move(setup)) {}

  // False when a restart ran less than 30 minutes ago or the new process did not start.
  ui::Task<bool> restart(std::string reason);
  ui::Task<bool> allowedNow();
  // Starts the program in place of this one, whatever the stamp says, then quits; a program
  // that cannot be started is let go.
  void takeOver();

  static constexpr auto kMinimumGap = std::chrono::minutes(30);

 private:
  std::optional<Clock::time_point> readStamp() const;
  void writeStamp(Clock::time_point when) const;
  // Throws std::system_error when the program cannot be started.
  void spawnDetached() const;

  Setup setup_;
  std::optional<Clock::time_point> last_;
};

}  // namespace app
