#pragma once

// Logical-pixel geometry shared by the core and the renderer.

namespace ui {

struct Offset {
  double x = 0;
  double y = 0;
  friend bool operator==(const Offset&, const Offset&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Left and top edges inside, right and bottom edges outside.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double right() const { return x + width; }
  double bottom() const { return y + height; }
  Offset center() const { return {x + width / 2, y + height / 2}; }
  Size size() const { return {width, height}; }
  bool contains(Offset p) const { return p.x >= x && p.x < right() && p.y >= y && p.y < bottom(); }
  // Strict: rectangles that only touch do not overlap.
  bool overlaps(const Rect& o) const {
    return right() > o.x && o.right() > x && bottom() > o.y && o.bottom() > y;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct EdgeInsets {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  static EdgeInsets all(double v) { return {v, v, v, v}; }
  static EdgeInsets symmetric(double horizontal, double vertical) {
    return {horizontal, vertical, horizontal, vertical};
  }
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

}  // namespace ui
