#pragma once

// One address of the file server with its credentials, and the banner of an unreachable relay.

#include <functional>
#include <string>

#include "ui/widgets/widget.h"

namespace app {

// The plain URL with copy and QR (the QR holds the link with credentials), then the
// credentials in plain text with a copy of the password.
ui::WidgetPtr ConnectionCard(std::string url, std::string username, std::string password,
                             std::function<void(std::string)> copy);

ui::WidgetPtr RelayUnreachableBanner(std::string host, std::function<void()> onChoose);

}  // namespace app
