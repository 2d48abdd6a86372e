/*
 * Packs drawing operations into a byte buffer and reads them back. Writer and reader must walk the
 * fields in the same order, because nothing in the bytes names or delimits them: the opcode
 * decides how many numbers follow, and the paint's flag byte decides whether a stroke width and a
 * radial gradient follow. Both sides take their counts from the two numbers() functions, so a
 * change there alters the format for both at once.
 */
#include "ui/widgets/paint_ops.h"

#include <cstring>

namespace ui {

namespace {

constexpr std::uint8_t kStroke = 1, kRoundCap = 2, kRadial = 4;

// The default covers line and rect, with four each. A path has none of its own: its numbers follow
// the verbs of its counted commands.
int numbers(PaintOp::Kind kind) {
  switch (kind) {
    case PaintOp::Kind::circle:
      return 3;
    case PaintOp::Kind::rrect:
      return 5;
    case PaintOp::Kind::arc:
      return 6;
    case PaintOp::Kind::path:
      return 0;
    default:
      return 4;
  }
}

int numbers(char verb) { return verb == 'C' ? 6 : verb == 'Z' ? 0 : 2; }

template <class T>
void put(Bytes& out, T value) {
  auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

}  // namespace

void writePaintOp(Bytes& out, const PaintOp& op) {
  put(out, std::uint8_t(op.kind));
  for (int i = 0; i < numbers(op.kind); ++i) put(out, op.v[i]);
  if (op.kind == PaintOp::Kind::arc) put(out, std::uint8_t(op.useCenter));
  if (op.kind == PaintOp::Kind::path) {
    put(out, std::uint32_t(op.path.size()));
    for (const PathCommand& c : op.path) {
      put(out, c.verb);
      for (int i = 0; i < numbers(c.verb); ++i) put(out, c.v[i]);
    }
  }
  const Paint& p = op.paint;
  put(out, p.color.argb);
  put(out, std::uint8_t((p.stroke ? kStroke : 0) | (p.roundCap ? kRoundCap : 0) |
                        (p.radial ? kRadial : 0)));
  if (p.stroke) put(out, p.strokeWidth);
  if (!p.radial) return;
  put(out, p.radial->center.x);
  put(out, p.radial->center.y);
  put(out, p.radial->radius);
  put(out, std::uint32_t(p.radial->colors.size()));
  for (Color c : p.radial->colors) put(out, c.argb);
  put(out, std::uint32_t(p.radial->stops.size()));
  for (double s : p.radial->stops) put(out, s);
}

template <class T>
bool PaintOpReader::read(T& value) {
  // Compares sizes before moving the pointer, so a short buffer leaves data_ where it was.
  if (std::size_t(end_ - data_) < sizeof value) return false;
  // Copied bytewise because values are packed without padding: a double right after the one-byte
  // opcode is not aligned.
  std::memcpy(&value, data_, sizeof value);
  data_ += sizeof value;
  return true;
}

bool PaintOpReader::next(PaintOp& op) {
  op = {};
  std::uint8_t kind = 0;
  if (!read(kind) || kind < 1 || kind > std::uint8_t(PaintOp::Kind::path)) return false;
  op.kind = PaintOp::Kind(kind);
  for (int i = 0; i < numbers(op.kind); ++i) {
    if (!read(op.v[i])) return false;
  }
  std::uint8_t flag = 0;
  if (op.kind == PaintOp::Kind::arc) {
    if (!read(flag)) return false;
    op.useCenter = flag != 0;
  }
  if (op.kind == PaintOp::Kind::path) {
    std::uint32_t count = 0;
    // Each command takes at least its verb byte, so a count above the bytes left cannot be met.
    // With 10 bytes left, 11 is refused before resize allocates anything.
    if (!read(count) || count > std::size_t(end_ - data_)) return false;
    op.path.resize(count);
    for (PathCommand& c : op.path) {
      if (!read(c.verb)) return false;
      for (int i = 0; i < numbers(c.verb); ++i) {
        if (!read(c.v[i])) return false;
      }
    }
  }
  Paint& p = op.paint;
  std::uint8_t flags = 0;
  if (!read(p.color.argb) || !read(flags)) return false;
  p.stroke = flags & kStroke;
  p.roundCap = flags & kRoundCap;
  if (p.stroke && !read(p.strokeWidth)) return false;
  // Without a gradient the operation ends here, and data_ stands at the next opcode.
  if (!(flags & kRadial)) return true;
  Paint::Radial r;
  std::uint32_t colors = 0, stops = 0;
  if (!read(r.center.x) || !read(r.center.y) || !read(r.radius) || !read(colors) ||
      colors > std::size_t(end_ - data_))
    return false;
  r.colors.resize(colors);
  for (Color& c : r.colors) {
    if (!read(c.argb)) return false;
  }
  if (!read(stops) || stops > std::size_t(end_ - data_)) return false;
  r.stops.resize(stops);
  for (double& s : r.stops) {
    if (!read(s)) return false;
  }
  p.radial = std::move(r);
  return true;
}

}  // namespace ui
