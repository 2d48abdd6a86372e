/*
 * Paints a button from its Btn in layers: background, coloured disc with a white ring, glyph, then
 * the red dot and the slot badge where they apply. Later layers cover earlier ones, so the order
 * matters. The state is read at each draw, so a change shows only after a redraw.
 */
#include "runner/overlays/overlay_draw.h"

#include <string>

#include "runner/overlays/overlay_button.h"
#include "runner/overlays/overlay_glyphs.h"

namespace {

constexpr Rgb kBaseGreen{32 / 255.0, 120 / 255.0, 64 / 255.0};
constexpr Rgb kBrightGreen{22 / 255.0, 199 / 255.0, 133 / 255.0};
constexpr Rgb kOrange{240 / 255.0, 150 / 255.0, 40 / 255.0};
constexpr Rgb kRed{229 / 255.0, 57 / 255.0, 53 / 255.0};

Rgb stateColour(const Btn& btn) {
  if (btn.kind == "remote") return btn.running ? kBrightGreen : kBaseGreen;
  if (btn.kind == "vpn") {
    // The order sets priority: without ownership the other two flags are ignored, and connecting
    // wins over connected.
    if (!btn.owner) return kBaseGreen;
    if (btn.vpnConnecting) return kOrange;
    return btn.vpnConnected ? kBrightGreen : kBaseGreen;
  }
  return btn.recording ? kRed : kBaseGreen;
}

void drawBadge(cairo_t* cr, const Btn& btn, double b) {
  const double r = 0.135 * b;
  // Keeps the badge one unit inside the top right corner: size 52 gives radius 7.02 and centre
  // (43.98, 8.02).
  const double cx = b - r - 1;
  const double cy = r + 1;
  cairo_set_source_rgba(cr, 0.13, 0.13, 0.14, 0.95);
  cairo_arc(cr, cx, cy, r, 0, 2 * G_PI);
  cairo_fill(cr);
  const std::string text = std::to_string(btn.slotNumber);
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 0.22 * b);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // Subtracting the bearings centres the visible digits rather than their text origin.
  cairo_move_to(cr, cx - ext.width / 2 - ext.x_bearing, cy - ext.height / 2 - ext.y_bearing);
  cairo_show_text(cr, text.c_str());
}

}  // namespace

Rgb fillColour(const Btn& btn) {
  Rgb c = stateColour(btn);
  if (btn.pressedLook) c = {c.r * 0.72, c.g * 0.72, c.b * 0.72};
  return c;
}

gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  const Btn& btn = *static_cast<Btn*>(data);
  const double b = btn.size;
  const double c = b / 2;
  const Rgb fill = fillColour(btn);

  cairo_save(cr);
  if (gdk_screen_is_composited(gtk_widget_get_screen(widget))) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  } else {
    cairo_set_source_rgb(cr, fill.r, fill.g, fill.b);
  }
  // SOURCE replaces pixels together with their alpha; the default operator would leave them
  // unchanged under a transparent colour. Without compositing the corners take the fill colour.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);

  // The radius leaves room for the ring: at size 52 it is 25, and a pressed ring of width 2
  // reaches exactly 26.
  cairo_arc(cr, c, c, c - 1, 0, 2 * G_PI);
  cairo_set_source_rgb(cr, fill.r, fill.g, fill.b);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.92);
  cairo_set_line_width(cr, btn.pressedLook ? 2 : 1);
  cairo_stroke(cr);

  cairo_set_source_rgb(cr, 1, 1, 1);
  drawGlyph(cr, btn.kind, b);

  if (btn.kind == "screenshot" && btn.recording) {
    cairo_set_source_rgb(cr, kRed.r, kRed.g, kRed.b);
    cairo_arc(cr, 0.16 * b, 0.16 * b, 0.11 * b, 0, 2 * G_PI);
    cairo_fill(cr);
  }
  if (btn.accounts >= 2) drawBadge(cr, btn, b);
  return TRUE;
}
