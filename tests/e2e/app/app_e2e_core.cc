// The real core; it asks for a self-restart two seconds after it started when
// "SKELVAN_TEST_RESTART" is set in its environment; the new instance inherits the variable and
// asks again, which the 30-minute limit refuses. With "SKELVAN_TEST_COMMANDS" it takes the
// commands of core_commands.h.

#include <chrono>
#include <cstdlib>

#include "app/core/util/app_restarter.h"
#include "app/core_entry.h"
#include "core_commands.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"

namespace {

ui::Task<void> restartSoon() {
  co_await ui::delay(std::chrono::seconds(2));
  co_await app::AppRestarter::shared().restart("test");
}

}  // namespace

void app::coreMain(const CoreHost& host) {
  startCore(host);
  if (std::getenv("SKELVAN_TEST_RESTART")) ui::spawn(restartSoon());
  e2e::takeCommands(host);
}
