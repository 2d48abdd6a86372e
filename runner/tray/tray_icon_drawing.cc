/*
 * Draws the tray pictures with cairo and names their cache files. A shape is filled in the given
 * colour on a transparent square, and the badge goes on top of it.
 */
#include "runner/tray/tray_icon_drawing.h"

#include <cairo.h>
#include <gdk/gdk.h>

#include <cstdio>

namespace {

constexpr int kSize = 22;
// With the radius of 5.72 used below, the badge reaches to 21 and so stays inside the 22 pixel
// square.
constexpr double kBadgeCentre = 15.28;

// Three circles and a rectangle overlap; filled in one opaque colour they merge into one outline.
void cloud(cairo_t* cr) {
  cairo_arc(cr, 8, 12, 4.2, 0, 2 * G_PI);
  cairo_fill(cr);
  cairo_arc(cr, 13.5, 12, 5, 0, 2 * G_PI);
  cairo_fill(cr);
  cairo_arc(cr, 11, 9, 4.6, 0, 2 * G_PI);
  cairo_fill(cr);
  cairo_rectangle(cr, 8, 12, 5.5, 4.2);
  cairo_fill(cr);
}

void shield(cairo_t* cr) {
  cairo_move_to(cr, 11, 2);
  cairo_line_to(cr, 19, 5.5);
  cairo_line_to(cr, 19, 11.5);
  cairo_curve_to(cr, 19, 16.5, 15, 19.5, 11, 20.5);
  cairo_curve_to(cr, 7, 19.5, 3, 16.5, 3, 11.5);
  cairo_line_to(cr, 3, 5.5);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void badgeDigit(cairo_t* cr, int badge) {
  cairo_set_source_rgba(cr, 0.08, 0.08, 0.08, 0.9);
  cairo_arc(cr, kBadgeCentre, kBadgeCentre, 5.72, 0, 2 * G_PI);
  cairo_fill(cr);
  // Only the last digit fits: 12 is drawn as 2.
  char digit[2] = {static_cast<char>('0' + badge % 10), 0};
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 9.152);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, digit, &ext);
  // The bearings are subtracted because text is placed by its origin, not by the corner of its
  // ink.
  cairo_move_to(cr, kBadgeCentre - ext.width / 2 - ext.x_bearing,
                kBadgeCentre - ext.height / 2 - ext.y_bearing);
  cairo_show_text(cr, digit);
}

}  // namespace

GdkPixbuf* drawIcon(double r, double g, double b, bool folder, int badge) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  // Drawing must go back to OVER, or the shapes would erase instead of paint.
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgb(cr, r, g, b);
  folder ? cloud(cr) : shield(cr);
  if (badge > 0) badgeDigit(cr, badge);
  cairo_destroy(cr);
  // Copies the pixels, so the surface can be destroyed afterwards.
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, kSize, kSize);
  cairo_surface_destroy(surface);
  return pixbuf;
}

std::string trayIconFileName(bool folder, int badge, double r, double g, double b) {
  char name[64];
  // The casts cut off fractions: 0.086 * 255 = 21.93 becomes 21, written as 15.
  std::snprintf(name, sizeof name, "%s-%d-%02x%02x%02x.png", folder ? "cloud" : "shield", badge,
                static_cast<int>(r * 255), static_cast<int>(g * 255), static_cast<int>(b * 255));
  return name;
}
