#pragma once

// The page of "/reset-password": asks the service for a reset e-mail and sets a new password
// with the code from it.

#include <optional>
#include <string>

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr ResetPasswordScreen(std::optional<std::string> token);

}  // namespace app
