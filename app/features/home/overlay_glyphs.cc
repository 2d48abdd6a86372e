/*
 * Draws each glyph from plain shapes whose places and sizes are fractions of the canvas width, so
 * one set of numbers serves every button size. paint() builds the shared white paints for that
 * width and hands them with the canvas to the function for the glyph. Those functions keep no
 * state and work out their own box around the centre.
 */
#include "app/features/home/overlay_glyphs.h"

#include <numbers>

namespace app {

namespace {

constexpr ui::Color kWhite{0xFFFFFFFF};

// Stroke widths are given for a canvas 52 wide and scale with it: the outline is 2 at 52 and 4 at
// 104.
struct Paints {
  ui::Paint outline, fill, line;
  explicit Paints(double s)
      : outline{.color = kWhite, .stroke = true, .strokeWidth = 2 * s / 52, .roundCap = true},
        fill{.color = kWhite},
        line{.color = kWhite, .stroke = true, .strokeWidth = 1.6 * s / 52, .roundCap = true} {}
};

// Three text lines from `left`, the first two `length` long and the last 0.6 of it.
void textLines(ui::Canvas& canvas, double left, double top, double height, double length,
               const double (&at)[3], const ui::Paint& paint) {
  for (int i = 0; i < 3; ++i) {
    const double y = top + at[i] * height;
    const double l = i == 2 ? length * 0.6 : length;
    canvas.drawLine({left, y}, {left + l, y}, paint);
  }
}

void cloud(ui::Canvas& canvas, double s, const Paints& p) {
  const double w = 0.62 * s;
  const double l = 0.62 * w;
  const double left = (s - w) / 2;
  // The bottom edge of the cloud, from which the other heights are measured upwards. At s = 100
  // the box is 62 by 38.44 and this is 73.22, with 4 of it a shift down from the centre.
  const double base = (s - l) / 2 + 0.04 * s + l;
  canvas.drawCircle({left + 0.32 * w, base - 0.42 * l}, 0.42 * l, p.fill);
  canvas.drawCircle({left + 0.58 * w, base - 0.55 * l}, 0.45 * l, p.fill);
  canvas.drawCircle({left + 0.80 * w, base - 0.34 * l}, 0.34 * l, p.fill);
  // Joins the three circles into one shape with a flat bottom. The middle circle ends 0.10 l above
  // the base, and this bar fills the space below it.
  canvas.drawRect({left + 0.10 * w, base - 0.42 * l, 0.80 * w, 0.42 * l}, p.fill);
}

void frame(ui::Canvas& canvas, double s, const Paints& p) {
  const double side = 0.4 * s;
  canvas.drawRect({(s - side) / 2, (s - side) / 2, side, side}, p.outline);
  canvas.drawCircle({s / 2, s / 2}, 0.068 * s, p.fill);
}

void clipboard(ui::Canvas& canvas, double s, const Paints& p) {
  const double w = 0.44 * s, h = 0.54 * s;
  const double left = (s - w) / 2, top = (s - h) / 2;
  canvas.drawRect({left, top, w, h}, p.outline);
  const double clipW = 0.46 * w, clipH = 0.11 * s;
  // Centred on the top edge of the board, so half of the clip stands above it.
  canvas.drawRect({(s - clipW) / 2, top - clipH / 2, clipW, clipH}, p.fill);
  // Starting 0.3 w left of the centre with a length of 0.6 w centres the two long lines; the short
  // third keeps their left edge.
  textLines(canvas, s / 2 - 0.3 * w, top, h, 0.6 * w, {0.45, 0.63, 0.81}, p.line);
}

void mic(ui::Canvas& canvas, double s, const Paints& p) {
  const double w = 0.26 * s, h = 0.4 * s;
  const double cy = s / 2 - 0.06 * s;
  canvas.drawRRect({(s - w) / 2, cy - h / 2, w, h}, w / 2, p.fill);
  const double r = 0.23 * s;
  const double arcY = s / 2 - 0.04 * s;
  // Half a circle around the lower part of the body. At s = 100 its radius is 23 against the
  // body's 13, which leaves a gap between them.
  canvas.drawArc({s / 2 - r, arcY - r, 2 * r, 2 * r}, 0, std::numbers::pi, false, p.outline);
  // Starts at the lowest point of the arc, so the two strokes meet.
  canvas.drawLine({s / 2, arcY + r}, {s / 2, s / 2 + 0.2 * s}, p.outline);
}

void note(ui::Canvas& canvas, double s, const Paints& p) {
  const double w = 0.44 * s, h = 0.58 * s;
  const double left = (s - w) / 2, top = (s - h) / 2;
  const double right = left + w, bottom = top + h;
  const double cut = 0.34 * w;
  ui::Path sheet;
  sheet.moveTo(left, top)
      .lineTo(right - cut, top)
      .lineTo(right, top + cut)
      .lineTo(right, bottom)
      .lineTo(left, bottom)
      .close();
  canvas.drawPath(sheet, p.outline);
  ui::Path fold;
  // Left open, because the slanted edge between its two ends is already part of the sheet.
  fold.moveTo(right - cut, top).lineTo(right - cut, top + cut).lineTo(right, top + cut);
  canvas.drawPath(fold, p.outline);
  textLines(canvas, s / 2 - 0.3 * w, top, h, 0.6 * w, {0.48, 0.64, 0.80}, p.line);
}

}  // namespace

std::string overlayGlyphText(OverlayGlyph glyph) {
  static constexpr const char* kNames[] = {"cloud", "frame", "clipboard", "mic", "note"};
  // The enum value is the index, so the names must keep the enum's order and a new member needs
  // its name at the same place.
  return std::string("OverlayGlyph.") + kNames[static_cast<int>(glyph)];
}

void OverlayGlyphPainter::paint(ui::Canvas& canvas, ui::Size size) const {
  // The height is not read; the glyph fills a square as wide as the canvas.
  const double s = size.width;
  const Paints paints(s);
  switch (glyph) {
    case OverlayGlyph::cloud:
      return cloud(canvas, s, paints);
    case OverlayGlyph::frame:
      return frame(canvas, s, paints);
    case OverlayGlyph::clipboard:
      return clipboard(canvas, s, paints);
    case OverlayGlyph::mic:
      return mic(canvas, s, paints);
    case OverlayGlyph::note:
      return note(canvas, s, paints);
  }
}

}  // namespace app
