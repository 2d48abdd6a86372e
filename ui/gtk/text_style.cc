/*
 * Turns a style map into Pango formatting in two forms: an attribute list for a whole text, and an
 * opening markup tag for a run inside one. Both look up optional fields through field() and add
 * nothing for an absent one, so the surrounding formatting shows through. Line height and letter
 * spacing go only into the attribute list.
 */
#include "ui/gtk/text_style.h"

#include <glib.h>

#include <cstdio>

#include "ui/gtk/props_read.h"

namespace ui::gtk {

namespace {

// A style that is not a map reads as one with no fields, so callers need no check of their own.
const Value* field(const Value& style, const char* name) {
  return style.isMap() ? style.find(Value(name)) : nullptr;
}

}  // namespace

// The caller owns the returned list and must unref it; the list owns the attributes inserted here.
PangoAttrList* styleAttributes(const Value& style, double scale) {
  PangoAttrList* list = pango_attr_list_new();
  if (const Value* size = field(style, "fontSize")) {
    // Absolute sizes are in pixels times PANGO_SCALE: 16 at scale 1.5 gives 24576. With no size of
    // its own, the text's inherited size is multiplied instead.
    pango_attr_list_insert(
        list, pango_attr_size_new_absolute(int(numberValue(*size) * scale * PANGO_SCALE)));
  } else if (scale != 1) {
    pango_attr_list_insert(list, pango_attr_scale_new(scale));
  }
  if (const Value* weight = field(style, "fontWeight"); weight && weight->isInt()) {
    pango_attr_list_insert(list, pango_attr_weight_new(PangoWeight(weight->asInt())));
  }
  if (const Value* color = field(style, "color"); color && colorValue(*color)) {
    GdkRGBA c = toRgba(*colorValue(*color));
    pango_attr_list_insert(
        list, pango_attr_foreground_new(guint16(c.red * 65535), guint16(c.green * 65535),
                                        guint16(c.blue * 65535)));
    // Pango takes an alpha of 0 as unset, which would draw a fully transparent colour opaque, so
    // the floor is 1.
    pango_attr_list_insert(
        list, pango_attr_foreground_alpha_new(guint16(std::max(1.0, c.alpha * 65535))));
  }
  if (const Value* height = field(style, "height")) {
    pango_attr_list_insert(list, pango_attr_line_height_new(numberValue(*height, 1)));
  }
  if (const Value* spacing = field(style, "letterSpacing")) {
    pango_attr_list_insert(list,
                           pango_attr_letter_spacing_new(int(numberValue(*spacing) * PANGO_SCALE)));
  }
  // False adds nothing, so it does not turn off an inherited italic.
  if (const Value* italic = field(style, "italic");
      italic && italic->isBool() && italic->asBool()) {
    pango_attr_list_insert(list, pango_attr_style_new(PANGO_STYLE_ITALIC));
  }
  if (const Value* underline = field(style, "underline");
      underline && underline->isBool() && underline->asBool()) {
    pango_attr_list_insert(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  }
  if (const Value* family = field(style, "fontFamily"); family && family->isString()) {
    pango_attr_list_insert(list, pango_attr_family_new(family->asString().c_str()));
  }
  return list;
}

std::string styleSpan(const Value& style, double scale) {
  std::string span = "<span";
  char buffer[64];
  if (const Value* size = field(style, "fontSize")) {
    // Pango 1.50's markup takes no pixel sizes and drops the whole text for one: the size goes
    // in 1024ths of a point, a pixel being 0.75 point at the 96 dpi that GTK assumes.
    std::snprintf(buffer, sizeof buffer, " font_size=\"%d\"",
                  int(numberValue(*size) * scale * 0.75 * PANGO_SCALE));
    span += buffer;
  }
  if (const Value* weight = field(style, "fontWeight"); weight && weight->isInt()) {
    span += " font_weight=\"" + std::to_string(weight->asInt()) + "\"";
  }
  if (const Value* color = field(style, "color"); color && colorValue(*color)) {
    std::uint32_t c = *colorValue(*color);
    // The top byte is alpha, widened to 16 bits: 0x80FF0000 gives #FF0000 and 128 * 65535 / 255 =
    // 32896.
    std::snprintf(buffer, sizeof buffer, " foreground=\"#%06X\" fgalpha=\"%u\"", c & 0xFFFFFF,
                  std::max(1u, ((c >> 24) & 0xFF) * 65535 / 255));
    span += buffer;
  }
  if (const Value* italic = field(style, "italic");
      italic && italic->isBool() && italic->asBool()) {
    span += " style=\"italic\"";
  }
  if (const Value* underline = field(style, "underline");
      underline && underline->isBool() && underline->asBool()) {
    span += " underline=\"single\"";
  }
  if (const Value* family = field(style, "fontFamily"); family && family->isString()) {
    // A quote or ampersand in the name would break the markup.
    char* escaped = g_markup_escape_text(family->asString().c_str(), -1);
    span += std::string(" font_family=\"") + escaped + "\"";
    g_free(escaped);
  }
  // The tag is left open: the caller adds escaped text and the closing tag.
  return span + ">";
}

}  // namespace ui::gtk
