#pragma once

// A program run directly (no shell) that the loop watches end: its exit is awaited without
// blocking, its error output is kept up to a limit, and it can be written to and signalled.
// Standard output leads nowhere. The program never outlives the object.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/loop/loop.h"
#include "ui/loop/task.h"

namespace platform {

class ChildProcess {
 public:
  struct Options {
    // A pipe to the program's standard input; else it reads /dev/null.
    bool input = false;
    // Error output kept up to this many bytes (the piece that crosses it is kept whole).
    std::size_t errorLimit = 0;
  };

  // argv[0] is the program's path. Throws std::system_error when it cannot be started.
  ChildProcess(const std::vector<std::string>& argv, Options options);
  // Kills the program if it still runs, and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit code, or 128 plus the signal that ended it.
  ui::Task<int> exited();
  // Whether the program ended within the limit (on the loop's clock); it is left running.
  ui::Task<bool> endsWithin(ui::Duration limit);
  bool running() const;
  // Ignored once the program has ended.
  void signal(int number);
  // Written and the pipe closed; false when the program does not take it.
  bool writeAndClose(std::string_view bytes);
  const std::string& errorOutput() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
