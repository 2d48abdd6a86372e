#pragma once

// The core's text styles ({fontSize, fontWeight, color, height, letterSpacing, italic,
// underline, fontFamily}) as Pango attributes and markup.

#include <pango/pango.h>

#include <string>

#include "ui/channels/value.h"

namespace ui::gtk {

// A new list; `scale` multiplies the font size.
PangoAttrList* styleAttributes(const Value& style, double scale = 1);
// A <span> opening tag with the style's attributes ("<span>" when there are none).
std::string styleSpan(const Value& style, double scale = 1);

}  // namespace ui::gtk
