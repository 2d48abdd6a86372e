#pragma once

// The app's one screen recording: ffmpeg records the X11 screen, with the default sound input
// when it can, into an MP4 in the notes folder "#notes" of a served folder. A recording started
// from the tray can be stopped from a button or the app.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/util/capture_name.h"
#include "ui/loop/task.h"

namespace platform {
class ChildProcess;
}

namespace app {

class ScreenRecorder {
 public:
  using FindFfmpeg = std::function<std::optional<std::string>()>;

  static ScreenRecorder& instance();
  explicit ScreenRecorder(FindFfmpeg findFfmpeg);
  ~ScreenRecorder();

  // The running recording's path (also when one already ran), or none.
  ui::Task<std::optional<std::string>> start(std::string root,
                                             CaptureClock clock = std::chrono::system_clock::now);
  // The finished file when it is not empty, else none.
  ui::Task<std::optional<std::string>> stop();
  bool recording() const { return process_ != nullptr; }
  const std::string& lastError() const { return lastError_; }
  bool lastErrorLooksLikePermission() const;

  static std::vector<std::string> arguments(const std::string& ffmpeg, const std::string& output,
                                            bool audio);

 private:
  FindFfmpeg findFfmpeg_;
  std::unique_ptr<platform::ChildProcess> process_;
  std::optional<std::string> output_;
  std::string lastError_;
};

}  // namespace app
