/*
 * A periodic timer spawns a check at each firing, the first one a full interval after the start.
 */
#include "app/core/network/update_recheck_service.h"

#include "ui/loop/future.h"

namespace app {

void UpdateRecheckService::start() {
  if (started_) return;
  started_ = true;
  timer_ = ui::Timer::periodic(kInterval, [this] { ui::spawn(tick()); });
}

void UpdateRecheckService::stop() {
  timer_.cancel();
  started_ = false;
}

ui::Task<void> UpdateRecheckService::tick() {
  if (running_) co_return;
  running_ = true;
  try {
    co_await check_();
  } catch (...) {
  }
  // Reached after a throwing check too; otherwise later firings would all return at once.
  running_ = false;
}

}  // namespace app
