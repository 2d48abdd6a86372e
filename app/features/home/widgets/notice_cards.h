#pragma once

// The service's notice and the banner of a newer release, each hidden when it has nothing to
// say.

#include <functional>

#include "app/core/network/update_service.h"
#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"
#include "ui/state/provider.h"
#include "ui/widgets/widget.h"

namespace app {

// The download-and-install run of a release; tests put a stand-in in its place.
using StartLinuxUpdate = std::function<ui::Task<void>(ui::SafeContext, UpdateInfo)>;
extern const ui::Provider<StartLinuxUpdate> startLinuxUpdateProvider;

ui::WidgetPtr SystemMessageCard();
// Closing it hides it until the home screen is built anew.
ui::WidgetPtr UpdateBanner();

}  // namespace app
