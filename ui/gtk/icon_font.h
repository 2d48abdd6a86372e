#pragma once

// Icons by Material name, drawn from the Material Design icon font by its ligatures.

#include <cairo.h>

#include <cstdint>
#include <string>

#include "ui/render/geometry.h"

namespace ui::gtk {

inline constexpr const char* kIconFont = "Material Icons";

// Draws the icon centred in `box`, `size` pixels high.
void drawIcon(cairo_t* cr, const std::string& name, double size, std::uint32_t argb,
              const Rect& box);

}  // namespace ui::gtk
