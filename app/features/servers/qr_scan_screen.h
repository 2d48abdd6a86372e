#pragma once

// Where a QR code is scanned: the page ends with the text of the first code the platform's
// scanner reads. Without a scanner (this desktop has no camera scanning) the page says so and
// never hands a text back.

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr QrScanScreen();

}  // namespace app
