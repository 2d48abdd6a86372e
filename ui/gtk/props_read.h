#pragma once

// Reading props in the forms the core sends them, and drawing helpers shared by the kinds.

#include <cairo.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

#include "ui/render/geometry.h"
#include "ui/render/render_tree.h"

namespace ui::gtk {

std::optional<double> optionalDouble(const render::Props& props, std::string_view name);
// [l, t, r, b]; zero when absent.
EdgeInsets insetsProp(const render::Props& props, std::string_view name);
// [x, y] from -1 to 1.
Offset alignmentProp(const render::Props& props, std::string_view name, Offset fallback);
// 0xAARRGGBB.
std::optional<std::uint32_t> colorProp(const render::Props& props, std::string_view name);
std::optional<std::uint32_t> colorValue(const Value& value);
double numberValue(const Value& value, double fallback = 0);

GdkRGBA toRgba(std::uint32_t argb);
void setSource(cairo_t* cr, std::uint32_t argb);
// Fills the whole of a node's area with one colour.
void fillAll(cairo_t* cr, Size size, std::uint32_t argb);
void roundedRect(cairo_t* cr, const Rect& r, double radius);
// A soft shadow under a rounded rectangle, for elevation.
void drawShadow(cairo_t* cr, const Rect& r, double radius, double elevation);

// A widget's own style: a CSS provider kept on the widget and replaced on each call.
void setWidgetCss(GtkWidget* widget, const std::string& css);

}  // namespace ui::gtk
