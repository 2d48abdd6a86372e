/*
 * Turns loosely typed prop values into numbers, insets, offsets and colours, and holds the cairo
 * and CSS helpers the widgets draw with. A prop that is missing or of the wrong type yields a
 * fallback or an empty optional rather than an error. Colours travel as packed integers and are
 * split into channels from 0 to 1 for drawing.
 */
#include "ui/gtk/props_read.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ui::gtk {

// Ints are widened, so 8 and 8.0 read the same.
double numberValue(const Value& v, double fallback) {
  if (v.isDouble()) return v.asDouble();
  if (v.isInt()) return double(v.asInt());
  return fallback;
}

std::optional<double> optionalDouble(const render::Props& props, std::string_view name) {
  const Value* v = props.find(name);
  if (!v || !(v->isDouble() || v->isInt())) return std::nullopt;
  return numberValue(*v);
}

// Anything but a list of four gives zero insets; an entry that is no number counts as 0 and the
// others still hold.
EdgeInsets insetsProp(const render::Props& props, std::string_view name) {
  const Value* v = props.find(name);
  if (!v || !v->isList() || v->asList().size() != 4) return {};
  const List& l = v->asList();
  return {numberValue(l[0]), numberValue(l[1]), numberValue(l[2]), numberValue(l[3])};
}

Offset alignmentProp(const render::Props& props, std::string_view name, Offset fallback) {
  const Value* v = props.find(name);
  if (!v || !v->isList() || v->asList().size() != 2) return fallback;
  return {numberValue(v->asList()[0]), numberValue(v->asList()[1])};
}

// The cast keeps the low 32 bits, so a 64-bit 0xFF00FF00 comes through unchanged.
std::optional<std::uint32_t> colorValue(const Value& v) {
  if (!v.isInt()) return std::nullopt;
  return std::uint32_t(v.asInt());
}

std::optional<std::uint32_t> colorProp(const render::Props& props, std::string_view name) {
  const Value* v = props.find(name);
  return v ? colorValue(*v) : std::nullopt;
}

// For example 0x80FF0000 becomes red 1, green 0, blue 0 and alpha 128 / 255, about 0.5.
GdkRGBA toRgba(std::uint32_t argb) {
  return {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
          ((argb >> 24) & 0xFF) / 255.0};
}

void setSource(cairo_t* cr, std::uint32_t argb) {
  GdkRGBA c = toRgba(argb);
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

void fillAll(cairo_t* cr, Size size, std::uint32_t argb) {
  setSource(cr, argb);
  cairo_rectangle(cr, 0, 0, size.width, size.height);
  cairo_fill(cr);
}

void roundedRect(cairo_t* cr, const Rect& r, double radius) {
  // The corners may not overlap: a radius of 16 on a 100 by 20 rectangle becomes 10.
  double rad = std::min({radius, r.width / 2, r.height / 2});
  if (rad <= 0) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    return;
  }
  // Without a new sub-path, cairo would draw a line from the current point to the first arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.right() - rad, r.y + rad, rad, -M_PI / 2, 0);
  cairo_arc(cr, r.right() - rad, r.bottom() - rad, rad, 0, M_PI / 2);
  cairo_arc(cr, r.x + rad, r.bottom() - rad, rad, M_PI / 2, M_PI);
  cairo_arc(cr, r.x + rad, r.y + rad, rad, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void drawShadow(cairo_t* cr, const Rect& r, double radius, double elevation) {
  if (elevation <= 0) return;
  // A few widening translucent outlines approximate a blurred shadow.
  int steps = int(std::min(8.0, std::ceil(elevation * 2)));
  // Elevation 2 gives four steps with spreads 3, 2.25, 1.5 and 0.75, each shifted down by 1; where
  // they overlap, the shadow is darkest.
  for (int i = steps; i >= 1; --i) {
    double spread = i * 0.75;
    Rect s{r.x - spread, r.y - spread + elevation * 0.5, r.width + 2 * spread,
           r.height + 2 * spread};
    cairo_set_source_rgba(cr, 0, 0, 0, 0.05);
    roundedRect(cr, s, radius + spread);
    cairo_fill(cr);
  }
}

void setWidgetCss(GtkWidget* widget, const std::string& css) {
  GtkStyleContext* context = gtk_widget_get_style_context(widget);
  auto* old = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget), "skelvan-css"));
  if (old) gtk_style_context_remove_provider(context, GTK_STYLE_PROVIDER(old));
  if (css.empty()) {
    g_object_set_data(G_OBJECT(widget), "skelvan-css", nullptr);
    return;
  }
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  // The widget takes over the reference from gtk_css_provider_new, and storing the new provider
  // releases the one stored before.
  g_object_set_data_full(G_OBJECT(widget), "skelvan-css", provider, g_object_unref);
}

}  // namespace ui::gtk
