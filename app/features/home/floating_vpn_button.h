#pragma once

// The overlay buttons drawn inside the app's own window where the desktop cannot show them over
// all windows (Wayland): a draggable column of round tools over every page, the VPN toggle with
// its repair chip lowest.

#include "ui/render/geometry.h"
#include "ui/widgets/style.h"
#include "ui/widgets/widget.h"

namespace app {

inline constexpr double kToolButtonSize = 44;
inline constexpr double kToolEdgeMargin = 16;
inline constexpr double kToolDefaultLift = 96;
inline constexpr double kToolGap = 10;

// Where the VPN button's top-left corner may lie, and where it sits by default, in a window of
// `window` with safe-area `insets`.
ui::Offset defaultToolPosition(ui::Size window, const ui::EdgeInsets& insets);
ui::Offset clampToolPosition(ui::Offset pos, ui::Size window, const ui::EdgeInsets& insets);

// Each of red, green and blue times 0.72, fully opaque.
ui::Color pressedColor(ui::Color color);

ui::WidgetPtr FloatingVpnButton();

// `page`, with the floating column over it on Wayland while any of the tools is on.
ui::WidgetPtr FloatingButtonOverlay(ui::WidgetPtr page);

}  // namespace app
