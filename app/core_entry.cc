/*
 * Builds the core from what the host hands over, gives the restarter its hooks and only then
 * spawns the core's main task, returning without waiting for it. `coreMain` does the same and
 * drops the reference.
 */
#include "app/core_entry.h"

#include "app/core/diagnostics/error_reporter.h"
#include "app/core/util/app_restarter.h"
#include "app/main.h"
#include "platform/support_dir.h"
#include "ui/loop/future.h"
#include "ui/widgets/element.h"
#include "ui/widgets/view.h"

namespace app {

CoreApp& startCore(const CoreHost& host) {
  // Lives as long as the process: the program ends without unwinding the core.
  auto* core = new CoreApp({.messenger = host.messenger,
                            .view = host.view,
                            .supportDirectory = platform::supportDirectory(),
                            .arguments = host.arguments});
  // The quit hook outlives this call, so it captures a pointer to the view instead of the `host`
  // parameter.
  ui::View* view = &host.view;
  AppRestarter::configure({.executable = AppRestarter::runningExecutable(),
                           .stampFolder = [] { return ErrorReporter::shared().logFolder(); },
                           .quit = [view] { view->quit(); }});
  ui::spawn(core->main());
  return *core;
}

void coreMain(const CoreHost& host) { startCore(host); }

}  // namespace app
