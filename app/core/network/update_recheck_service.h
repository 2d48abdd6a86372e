#pragma once

// Re-runs the update check every 10800 s while started; a firing that meets a check still
// running is dropped, and failures are swallowed.

#include <functional>

#include "ui/loop/task.h"
#include "ui/loop/time.h"

namespace app {

class UpdateRecheckService {
 public:
  using Check = std::function<ui::Task<void>()>;
  static constexpr std::chrono::seconds kInterval{10800};

  explicit UpdateRecheckService(Check check) : check_(std::move(check)) {}
  ~UpdateRecheckService() { stop(); }
  UpdateRecheckService(const UpdateRecheckService&) = delete;
  UpdateRecheckService& operator=(const UpdateRecheckService&) = delete;

  void start();
  void stop();
  bool running() const { return running_; }

 private:
  ui::Task<void> tick();

  Check check_;
  ui::Timer timer_;
  bool started_ = false;
  bool running_ = false;
};

}  // namespace app
