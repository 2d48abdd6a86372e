/*
 * Lays the icon's name out as text in the icon font and paints it centred in the box; an empty
 * name or a size not above zero paints nothing.
 */
#include "ui/gtk/icon_font.h"

#include <pango/pangocairo.h>

#include "ui/gtk/props_read.h"

namespace ui::gtk {

void drawIcon(cairo_t* cr, const std::string& name, double size, std::uint32_t argb,
              const Rect& box) {
  if (name.empty() || size <= 0) return;
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, kIconFont);
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, name.c_str(), -1);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  setSource(cr, argb);
  // A glyph 24 wide in a box 40 wide at x 10 starts at 10 + (40 - 24) / 2 = 18.
  cairo_move_to(cr, box.x + (box.width - logical.width) / 2,
                box.y + (box.height - logical.height) / 2);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

}  // namespace ui::gtk
