#pragma once

// A program run directly (no shell) whose standard output the loop reads as it comes; standard
// input and error output lead nowhere. The program never outlives the object.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ui/loop/task.h"

namespace platform {

class ProgramOutput {
 public:
  // argv[0] is the program's path. Throws std::system_error when it cannot be started.
  explicit ProgramOutput(const std::vector<std::string>& argv);
  // Kills the program if it still runs, and reaps it.
  ~ProgramOutput();
  ProgramOutput(const ProgramOutput&) = delete;
  ProgramOutput& operator=(const ProgramOutput&) = delete;

  // The next piece of output, at most into.size() bytes; 0 at its end.
  ui::Task<std::size_t> read(std::span<char> into);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
