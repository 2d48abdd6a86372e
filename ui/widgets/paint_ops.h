#pragma once

// The byte form of a recorded drawing (the "paint" kind's "ops"): a flat string of
// operations, each an opcode, its numbers (native doubles) and its paint, so that a drawing
// crosses to the renderer as one shared buffer and an unchanged one compares in one pass.

#include <cstdint>
#include <vector>

#include "ui/channels/value.h"
#include "ui/widgets/graphics.h"

namespace ui {

struct PaintOp {
  enum class Kind : std::uint8_t { line = 1, circle, rect, rrect, arc, path };
  Kind kind = Kind::line;
  // line x1 y1 x2 y2; circle cx cy r; rect x y w h; rrect x y w h radius;
  // arc x y w h start sweep
  double v[6] = {};
  bool useCenter = false;  // arc
  std::vector<PathCommand> path;
  Paint paint;
};

void writePaintOp(Bytes& out, const PaintOp& op);

// Reads the operations in order.
class PaintOpReader {
 public:
  explicit PaintOpReader(const Bytes& ops) : data_(ops.data()), end_(ops.data() + ops.size()) {}
  // False at the end and at anything malformed.
  bool next(PaintOp& op);

 private:
  template <class T>
  bool read(T& value);
  const std::uint8_t* data_;
  const std::uint8_t* end_;
};

}  // namespace ui
