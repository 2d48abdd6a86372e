#pragma once

// The app's light and dark themes around one green accent, and the background every page
// shows through: a soft radial glow with thin vertical and diagonal green lines.

#include "ui/theme/theme.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/widget.h"

namespace app {

inline constexpr ui::Color kAccent{0xFF16C784};

struct AppTheme {
  static ui::ThemeData light();
  static ui::ThemeData dark();
};

// Paints the background for an area of `size`.
void paintGreenBackground(ui::Canvas& canvas, ui::Size size, bool dark);

// The background under `child`; light or dark by the current theme.
ui::WidgetPtr GreenBackground(ui::WidgetPtr child);

}  // namespace app
