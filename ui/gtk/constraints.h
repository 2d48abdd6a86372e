#pragma once

// Box constraints of the renderer's layout: each node gets a range of widths and heights and
// picks its size inside it; a parent then places its children.

#include <algorithm>
#include <limits>
#include <optional>

#include "ui/render/geometry.h"

namespace ui::gtk {

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

struct Constraints {
  double minWidth = 0;
  double maxWidth = kUnbounded;
  double minHeight = 0;
  double maxHeight = kUnbounded;

  static Constraints tight(Size s) { return {s.width, s.width, s.height, s.height}; }
  static Constraints loose(Size s) { return {0, s.width, 0, s.height}; }

  bool boundedWidth() const { return maxWidth < kUnbounded; }
  bool boundedHeight() const { return maxHeight < kUnbounded; }

  Constraints loosen() const { return {0, maxWidth, 0, maxHeight}; }
  // The constraints left inside `insets`.
  Constraints deflate(const EdgeInsets& e) const {
    double h = e.left + e.right, v = e.top + e.bottom;
    double minW = std::max(0.0, minWidth - h), minH = std::max(0.0, minHeight - v);
    return {minW, std::max(minW, maxWidth - h), minH, std::max(minH, maxHeight - v)};
  }
  // These constraints kept inside `outer`.
  Constraints enforce(const Constraints& outer) const {
    auto clampTo = [](double v, double lo, double hi) {
      return std::clamp(v, lo, std::max(lo, hi));
    };
    return {clampTo(minWidth, outer.minWidth, outer.maxWidth),
            clampTo(maxWidth, outer.minWidth, outer.maxWidth),
            clampTo(minHeight, outer.minHeight, outer.maxHeight),
            clampTo(maxHeight, outer.minHeight, outer.maxHeight)};
  }
  // Fixes the given dimensions, as far as these constraints allow.
  Constraints tighten(std::optional<double> width, std::optional<double> height) const {
    Constraints c = *this;
    if (width) c.minWidth = c.maxWidth = std::clamp(*width, minWidth, std::max(minWidth, maxWidth));
    if (height) {
      c.minHeight = c.maxHeight = std::clamp(*height, minHeight, std::max(minHeight, maxHeight));
    }
    return c;
  }
  Size constrain(Size s) const {
    return {std::clamp(s.width, minWidth, std::max(minWidth, maxWidth)),
            std::clamp(s.height, minHeight, std::max(minHeight, maxHeight))};
  }
  Size smallest() const { return {minWidth, minHeight}; }
  // The largest size; an unbounded side takes its minimum.
  Size biggest() const {
    return {boundedWidth() ? maxWidth : minWidth, boundedHeight() ? maxHeight : minHeight};
  }

  friend bool operator==(const Constraints&, const Constraints&) = default;
};

}  // namespace ui::gtk
