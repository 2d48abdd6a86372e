#pragma once

// The help dialog on the shared folder, its sync and trash, the folder password and the
// floating buttons.

#include <any>

#include "ui/loop/future.h"
#include "ui/widgets/widget.h"

namespace app {

// Completes when the dialog was closed (its button, a tap outside or the back key).
ui::Future<std::any> showHowItWorks(ui::BuildContext& context);

// The dialog itself.
ui::WidgetPtr HowItWorksDialog();

}  // namespace app
