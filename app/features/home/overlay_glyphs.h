#pragma once

// The white line drawings on the floating tool buttons, in place of font icons.

#include <string>

#include "ui/widgets/graphics.h"

namespace app {

// The painter chooses by this order.
enum class OverlayGlyph { cloud, frame, clipboard, mic, note };

// "OverlayGlyph." and the member's name.
std::string overlayGlyphText(OverlayGlyph glyph);

// Draws one glyph into a square canvas; every measure is a fraction of its width.
struct OverlayGlyphPainter {
  OverlayGlyph glyph;

  void paint(ui::Canvas& canvas, ui::Size size) const;
  bool shouldRepaint(const OverlayGlyphPainter& old) const { return old.glyph != glyph; }
};

}  // namespace app
