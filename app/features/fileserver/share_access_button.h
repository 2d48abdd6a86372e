#pragma once

// What the buttons beside an address do beyond copying it: share it through the desktop's share
// facility (on this desktop a "mailto" address), show it as a QR code.

#include <string>

#include "ui/screen/safe_context.h"
#include "ui/widgets/widget.h"

namespace app {

// A desktop that takes no "mailto" address leaves a record in the app's error log.
ui::WidgetPtr ShareAccessButton(std::string text, std::string key);

// The QR dialog over the page; returns at once.
void openLinkQr(const ui::SafeContext& page, std::string payload, std::string caption,
                std::string title);

}  // namespace app
