/*
 * Draws the symbol of a button kind as cairo paths in the colour the caller has set. Shapes are
 * placed around the centre c = b / 2 with sizes largely given as fractions of the button size b,
 * while many line widths are fixed and do not grow with it. drawGlyph chooses by kind and draws
 * nothing for an unknown one.
 */
#include "runner/overlays/overlay_glyphs.h"

#include <glib.h>

namespace {

void circle(cairo_t* cr, double x, double y, double r) {
  // Without a new sub-path, cairo would join the arc to the current point with a straight line,
  // for instance from the camera's body to its lens.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * G_PI);
}

// Draws three text lines whose offsets are fractions of b below top. The last is 60 % as long: at
// size 52 the lengths are about 13.7, 13.7 and 8.2.
void lines(cairo_t* cr, double c, double b, double top, const double (&offsets)[3]) {
  cairo_set_line_width(cr, 1.6);
  const double x = c - 0.132 * b;
  const double lengths[3] = {0.264 * b, 0.264 * b, 0.1584 * b};
  for (int i = 0; i < 3; ++i) {
    cairo_move_to(cr, x, top + offsets[i] * b);
    cairo_line_to(cr, x + lengths[i], top + offsets[i] * b);
  }
  cairo_stroke(cr);
}

// The outline lies in a 24-unit square, from y 4 to 20. Each curve starts where the previous one
// ended, so the order of the calls is fixed.
void cloudPath(cairo_t* cr) {
  cairo_move_to(cr, 19.35, 10.04);
  cairo_curve_to(cr, 18.67, 6.59, 15.64, 4, 12, 4);
  cairo_curve_to(cr, 9.11, 4, 6.6, 5.64, 5.35, 8.04);
  cairo_curve_to(cr, 2.34, 8.36, 0, 10.91, 0, 14);
  cairo_curve_to(cr, 0, 17.31, 2.69, 20, 6, 20);
  cairo_line_to(cr, 19, 20);
  cairo_curve_to(cr, 21.76, 20, 24, 17.76, 24, 15);
  cairo_curve_to(cr, 24, 12.36, 21.95, 10.22, 19.35, 10.04);
  cairo_close_path(cr);
}

void drawCloud(cairo_t* cr, double b) {
  const double c = b / 2;
  // At size 52 the scale is about 1.34, which makes the 24-unit square 32.24 wide; the translation
  // puts its centre (12, 12) on the button's centre.
  const double s = 0.62 * b / 24;
  cairo_save(cr);
  cairo_translate(cr, c - 12 * s, c - 12 * s);
  cairo_scale(cr, s, s);
  cloudPath(cr);
  // Set under the scale, so it grows with the button: about 2 at size 52.
  cairo_set_line_width(cr, 1.5);
  cairo_stroke_preserve(cr);
  // The clip trims the two rectangles to the cloud, filling its upper left and lower right
  // quarters. The restore below removes the clip along with the scale.
  cairo_clip(cr);
  cairo_rectangle(cr, 0, 4, 12, 8);
  cairo_rectangle(cr, 12, 12, 12, 8);
  cairo_fill(cr);
  cairo_restore(cr);
}

void drawGlobe(cairo_t* cr, double b) {
  const double c = b / 2;
  const double r = 0.23 * b;
  cairo_set_line_width(cr, 2);
  circle(cr, c, c, r);
  cairo_move_to(cr, c - r, c);
  cairo_line_to(cr, c + r, c);
  cairo_stroke(cr);
  cairo_save(cr);
  cairo_translate(cr, c, c);
  cairo_scale(cr, 1.0 / 3, 1);
  circle(cr, 0, 0, r);
  // The path survives the restore, and stroking only afterwards keeps the line evenly 2 wide;
  // under the scale its sides would be a third as thick.
  cairo_restore(cr);
  cairo_stroke(cr);
}

void drawScreenshot(cairo_t* cr, double b) {
  const double c = b / 2;
  cairo_set_line_width(cr, 2);
  cairo_rectangle(cr, c - 0.2 * b, c - 0.2 * b, 0.4 * b, 0.4 * b);
  cairo_stroke(cr);
  circle(cr, c, c, 0.068 * b);
  cairo_fill(cr);
}

void drawClipboard(cairo_t* cr, double b) {
  const double c = b / 2;
  const double t = c - 0.27 * b;
  cairo_set_line_width(cr, 2);
  cairo_rectangle(cr, c - 0.22 * b, t, 0.44 * b, 0.54 * b);
  cairo_stroke(cr);
  // The filled clip straddles the board's top edge, half of its height above it.
  cairo_rectangle(cr, c - 0.1012 * b, t - 0.055 * b, 0.2024 * b, 0.11 * b);
  cairo_fill(cr);
  lines(cr, c, b, t, {0.243, 0.3402, 0.4374});
}

void drawMicrophone(cairo_t* cr, double b) {
  const double c = b / 2;
  const double r = 0.13 * b;
  cairo_new_sub_path(cr);
  // Angles grow clockwise here because y points down: this arc passes over the top and the next
  // one under the bottom. Closing the path joins them into a capsule.
  cairo_arc(cr, c, c - 0.26 * b + r, r, G_PI, 2 * G_PI);
  cairo_arc(cr, c, c + 0.14 * b - r, r, 0, G_PI);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_set_line_width(cr, 2);
  cairo_new_sub_path(cr);
  // The lower half circle ends at c + 0.19 * b, exactly where the short stem below begins.
  cairo_arc(cr, c, c - 0.04 * b, 0.23 * b, 0, G_PI);
  cairo_stroke(cr);
  cairo_move_to(cr, c, c + 0.19 * b);
  cairo_line_to(cr, c, c + 0.2 * b);
  cairo_stroke(cr);
}

}  // namespace

void drawNote(cairo_t* cr, double b) {
  const double c = b / 2;
  const double left = c - 0.22 * b;
  const double right = c + 0.22 * b;
  const double top = c - 0.29 * b;
  const double bottom = c + 0.29 * b;
  // Size of the folded corner: the outline cuts it off diagonally, and the second sub-path adds
  // the two edges of the fold.
  const double f = 0.1496 * b;
  cairo_set_line_width(cr, 2);
  cairo_move_to(cr, left, bottom);
  cairo_line_to(cr, left, top);
  cairo_line_to(cr, right - f, top);
  cairo_line_to(cr, right, top + f);
  cairo_line_to(cr, right, bottom);
  cairo_close_path(cr);
  cairo_move_to(cr, right - f, top);
  cairo_line_to(cr, right - f, top + f);
  cairo_line_to(cr, right, top + f);
  cairo_stroke(cr);
  lines(cr, c, b, top, {0.2784, 0.3712, 0.464});
}

void drawFolderPerson(cairo_t* cr, double b) {
  const double w = 0.52 * b;
  const double h = 0.416 * b;
  const double left = 0.24 * b;
  const double top = 0.312 * b;
  cairo_set_line_width(cr, 2);
  cairo_move_to(cr, left, top + h);
  cairo_line_to(cr, left, top);
  // The tab takes 42 % of the width, then slopes down by 0.18 * h to the folder's upper edge.
  cairo_line_to(cr, left + 0.42 * w, top);
  cairo_line_to(cr, left + 0.42 * w + 0.18 * h, top + 0.18 * h);
  cairo_line_to(cr, left + w, top + 0.18 * h);
  cairo_line_to(cr, left + w, top + h);
  cairo_close_path(cr);
  cairo_stroke(cr);
  circle(cr, left + w / 2, top + h / 2, 0.14 * h);
  cairo_fill(cr);
  cairo_new_sub_path(cr);
  // The shoulders are a half disc whose top, at about 0.570 * b, slightly overlaps the head, which
  // ends at about 0.578 * b.
  cairo_arc(cr, left + w / 2, top + 0.92 * h, 0.24 * w, G_PI, 2 * G_PI);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void drawRecord(cairo_t* cr, double b) {
  const double c = b / 2;
  cairo_set_line_width(cr, 2.5);
  // The fixed 4 units keep the ring clear of the dot: at size 52 its inner edge is at 12.11 and
  // the dot ends at 6.55.
  circle(cr, c, c, 0.18 * b + 4);
  cairo_stroke(cr);
  circle(cr, c, c, 0.126 * b);
  cairo_fill(cr);
}

void drawCamera(cairo_t* cr, double b) {
  const double c = b / 2;
  const double bodyW = 0.52 * b;
  const double bodyH = 0.36 * b;
  const double bodyTop = c - 0.15 * b;
  const double bodyCy = bodyTop + bodyH / 2;
  cairo_set_line_width(cr, 2);
  // The viewfinder reaches 2 units below the body's top edge, so the two outlines overlap.
  cairo_rectangle(cr, c - 0.078 * b, bodyTop - 0.09 * b, 0.156 * b, 0.09 * b + 2);
  cairo_rectangle(cr, c - bodyW / 2, bodyTop, bodyW, bodyH);
  circle(cr, c, bodyCy, 0.108 * b);
  cairo_stroke(cr);
  circle(cr, c, bodyCy, 0.0432 * b);
  cairo_fill(cr);
}

void drawGlyph(cairo_t* cr, const std::string& kind, double b) {
  if (kind == "vpn")
    drawCloud(cr, b);
  else if (kind == "remote")
    drawGlobe(cr, b);
  else if (kind == "screenshot")
    drawScreenshot(cr, b);
  else if (kind == "notes")
    drawClipboard(cr, b);
  else if (kind == "voice")
    drawMicrophone(cr, b);
  else if (kind == "textnote")
    drawNote(cr, b);
  else if (kind == "launcher")
    drawFolderPerson(cr, b);
  else if (kind == "record")
    drawRecord(cr, b);
  else if (kind == "photo")
    drawCamera(cr, b);
}
