#pragma once

// Errors that mean the process ran out of file descriptors. Nothing inside the process cures
// that, so the file server's health check restarts the app when one was seen lately.

#include <exception>
#include <optional>
#include <string>

#include "ui/loop/loop.h"

namespace app {

class FdExhaustion {
 public:
  static FdExhaustion& shared();

  static bool looksLike(std::exception_ptr error);
  // Records an exhaustion (with a note in the error log) when the error is one.
  bool noteIf(std::exception_ptr error, const std::string& place);
  // An exhaustion was recorded less than 5 minutes ago.
  bool pendingRestart() const;
  // The reason to restart for the recorded exhaustion; clears the record.
  std::optional<std::string> takeRestartReason();

 private:
  std::optional<ui::TimePoint> last_;
  std::string place_;
  int count_ = 0;
};

}  // namespace app
