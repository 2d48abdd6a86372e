/*
 * Turns style values into the forms that props can hold: maps of the set fields, lists of numbers
 * in a fixed order, and strings for enums. It also derives new values from old ones, by laying one
 * text style over another or giving a colour a new opacity.
 */
#include "ui/widgets/style.h"

#include <algorithm>
#include <cmath>

namespace ui {

Color Color::withOpacity(double opacity) const {
  auto a = std::uint32_t(std::lround(std::clamp(opacity, 0.0, 1.0) * 255));
  return Color((a << 24) | (argb & 0xFFFFFF));
}

TextStyle TextStyle::merge(const TextStyle& o) const {
  TextStyle r = *this;
  if (o.fontSize) r.fontSize = o.fontSize;
  if (o.fontWeight) r.fontWeight = o.fontWeight;
  if (o.color) r.color = o.color;
  if (o.height) r.height = o.height;
  if (o.letterSpacing) r.letterSpacing = o.letterSpacing;
  // These flags have no unset state, so `o` can turn them on but never off.
  r.italic = r.italic || o.italic;
  r.underline = r.underline || o.underline;
  if (!o.fontFamily.empty()) r.fontFamily = o.fontFamily;
  return r;
}

// Unset fields and false flags are left out, so a style with nothing set gives an empty map.
Value TextStyle::toValue() const {
  Map m;
  if (fontSize) m.set("fontSize", *fontSize);
  if (fontWeight) m.set("fontWeight", int(*fontWeight));
  if (color) m.set("color", color->toValue());
  if (height) m.set("height", *height);
  if (letterSpacing) m.set("letterSpacing", *letterSpacing);
  if (italic) m.set("italic", true);
  if (underline) m.set("underline", true);
  if (!fontFamily.empty()) m.set("fontFamily", fontFamily);
  return m;
}

Value toValue(const EdgeInsets& e) { return List{e.left, e.top, e.right, e.bottom}; }
Value toValue(const Rect& r) { return List{r.x, r.y, r.width, r.height}; }
Value toValue(Alignment a) { return List{a.x, a.y}; }

// The enumerator's number is the index, so the table must keep the enum's order and length; the
// other tables below follow the same rule.
const char* name(TextAlign v) {
  static const char* names[] = {"start", "center", "end", "justify"};
  return names[int(v)];
}
const char* name(MainAxisAlignment v) {
  static const char* names[] = {"start",        "center",      "end",
                                "spaceBetween", "spaceAround", "spaceEvenly"};
  return names[int(v)];
}
const char* name(CrossAxisAlignment v) {
  static const char* names[] = {"start", "center", "end", "stretch"};
  return names[int(v)];
}
const char* name(MainAxisSize v) { return v == MainAxisSize::max ? "max" : "min"; }
const char* name(Axis v) { return v == Axis::vertical ? "vertical" : "horizontal"; }
const char* name(BoxFit v) {
  static const char* names[] = {"contain", "fill", "cover", "fitWidth", "fitHeight", "none"};
  return names[int(v)];
}

}  // namespace ui
