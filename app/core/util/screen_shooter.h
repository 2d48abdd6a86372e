#pragma once

// One screenshot of the whole screen into the notes folder "#notes" of a served folder, by the
// first installed screenshot program that works. Each program writes into the app's private
// temporary folder; the picture is then moved in under a free capture name, so a second
// screenshot in the same second never replaces the first.

#include <optional>
#include <string>

#include "app/core/util/capture_name.h"
#include "ui/loop/task.h"

namespace app {

struct ScreenShooter {
  // The new screenshot's path, or none when no program gave one.
  static ui::Task<std::optional<std::string>> capture(
      std::string root, CaptureClock clock = std::chrono::system_clock::now);
  // The program's full path through PATH, or none.
  static std::optional<std::string> which(const std::string& name);
};

}  // namespace app
