#pragma once

// The app's theme as the renderer uses it: colours for what it draws itself, and a CSS
// style sheet for the GTK controls. The "app" node brings the core's theme; until then a
// light theme from the app's seed colour is in place.

#include <gtk/gtk.h>

#include <cstdint>

#include "ui/channels/value.h"

namespace ui::gtk {

struct Palette {
  std::uint32_t primary = 0xFF006C46;
  std::uint32_t onPrimary = 0xFFFFFFFF;
  std::uint32_t primaryContainer = 0xFF8AF8C0;
  std::uint32_t onPrimaryContainer = 0xFF002113;
  std::uint32_t secondaryContainer = 0xFFD0E8D9;
  std::uint32_t onSecondaryContainer = 0xFF0B1F15;
  std::uint32_t error = 0xFFBA1A1A;
  std::uint32_t errorContainer = 0xFFFFDAD6;
  std::uint32_t surface = 0xFFF6FBF5;
  std::uint32_t onSurface = 0xFF171D1A;
  std::uint32_t onSurfaceVariant = 0xFF404943;
  std::uint32_t outline = 0xFF707973;
  std::uint32_t outlineVariant = 0xFFC0C9C1;
  std::uint32_t surfaceContainerLow = 0xFFF0F5EF;
  std::uint32_t surfaceContainer = 0xFFEAEFE9;
  std::uint32_t surfaceContainerHigh = 0xFFE5EAE4;
  std::uint32_t surfaceContainerHighest = 0xFFDFE4DE;
  std::uint32_t inverseSurface = 0xFF2C322E;
  std::uint32_t onInverseSurface = 0xFFEDF2EC;
  std::uint32_t inversePrimary = 0xFF6DDBA5;
  std::uint32_t scaffoldBackground = 0xFFF6FBF5;
  friend bool operator==(const Palette&, const Palette&) = default;
};

const Palette& palette();
// Puts the style sheet on the screen; once.
void installTheme(GdkScreen* screen);
// The "app" node's theme (ThemeData as a value): a new palette and style sheet.
void applyTheme(const Value& theme);

}  // namespace ui::gtk
