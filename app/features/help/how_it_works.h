#pragma once

// The help dialog on the shared folder, its sync and trash, the folder password and the
// floating buttons.

#include <optional>

#include "ui/loop/task.h"
#include "ui/router/navigator.h"
#include "ui/widgets/widget.h"

namespace app {

// Ends when the dialog was closed: by its button (true), a tap outside or the back key (none).
ui::Task<std::optional<bool>> showHowItWorks(ui::BuildContext& context);

// The dialog itself; its button closes it through `close`.
ui::WidgetPtr HowItWorksDialog(ui::Close<bool> close);

}  // namespace app
