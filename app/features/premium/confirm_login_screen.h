#pragma once

// The pages that links from the service's e-mails open: "/confirm-login" confirms a sign-in,
// "/confirm-contact" one side of a change of the account's contact e-mail.

#include <optional>
#include <string>

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr ConfirmLoginScreen(std::optional<std::string> token, bool contactChange);

}  // namespace app
