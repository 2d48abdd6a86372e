/*
 * Checks drawings, image bytes and pan-and-zoom through a WidgetTester, which pumps widgets and
 * exposes the resulting render nodes and updates. Drawings are recorded through Canvas and decoded
 * again with PaintOpReader, so writer and reader are tested against each other. Several tests
 * compare frame numbers or buffer addresses, because what matters there is that an unchanged
 * widget sends nothing. The pan-and-zoom test follows a transform from the renderer to the
 * controller and a reset back again.
 */
#include "ui/widgets/graphics.h"

#include <gtest/gtest.h>

#include "ui/testing/widget_tester.h"
#include "ui/widgets/paint_ops.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

TEST(CustomPaintTest, RecordsEachDrawingOperationAsDocumented) {
  Size painted;
  int paints = 0;
  // Captures by reference, so each run leaves its size and raises the count that the caching
  // checks below rely on.
  auto painter = [&](Canvas& canvas, Size size) {
    painted = size;
    ++paints;
    Paint stroke{.color = Color(0xFF4F8DF7), .stroke = true, .strokeWidth = 2, .roundCap = true};
    Paint fill{.color = Color(0xFFE53935)};
    Paint glow{.color = Color(0xFF000000),
               .radial = Paint::Radial{{5, 5}, 4, {Color(0xFFFFFFFF), Color(0x00FFFFFF)}, {0, 1}}};
    canvas.drawLine({0, 0}, {10, 0}, stroke);
    canvas.drawCircle({5, 5}, 3, fill);
    canvas.drawRect({1, 2, 3, 4}, fill);
    canvas.drawRRect({0, 0, 8, 6}, 2, stroke);
    canvas.drawArc({0, 0, 10, 10}, 0, 1.5, false, stroke);
    // Covers each path verb once, and glow is the one paint here with a radial gradient, so this
    // operation tests both variable-length parts of the format.
    canvas.drawPath(Path().moveTo(0, 0).lineTo(4, 0).cubicTo(5, 1, 6, 2, 7, 3).close(), glow);
  };
  WidgetTester tester;
  tester.pumpWidget(CustomPaint({.painter = painter, .size = {120, 80}}));

  // Read back, every operation is what was drawn.
  const render::Node& node = tester.node(tester.kind("paint"));
  PaintOpReader reader(node.props.find("ops")->asBytes());
  std::vector<PaintOp> ops;
  for (PaintOp op; reader.next(op);) ops.push_back(op);
  ASSERT_EQ(ops.size(), 6u);
  // v has a fixed length whatever the kind, so only the first n entries, those the kind uses, are
  // compared.
  auto numbers = [](const PaintOp& op, int n) { return std::vector<double>(op.v, op.v + n); };
  EXPECT_EQ(ops[0].kind, PaintOp::Kind::line);
  EXPECT_EQ(numbers(ops[0], 4), (std::vector<double>{0, 0, 10, 0}));
  EXPECT_TRUE(ops[0].paint.stroke && ops[0].paint.roundCap);
  EXPECT_EQ(ops[0].paint.strokeWidth, 2);
  EXPECT_EQ(ops[0].paint.color, Color(0xFF4F8DF7));
  EXPECT_EQ(ops[1].kind, PaintOp::Kind::circle);
  EXPECT_EQ(numbers(ops[1], 3), (std::vector<double>{5, 5, 3}));
  EXPECT_FALSE(ops[1].paint.stroke);
  EXPECT_EQ(ops[1].paint.color, Color(0xFFE53935));
  EXPECT_EQ(ops[2].kind, PaintOp::Kind::rect);
  EXPECT_EQ(numbers(ops[2], 4), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(ops[3].kind, PaintOp::Kind::rrect);
  EXPECT_EQ(numbers(ops[3], 5), (std::vector<double>{0, 0, 8, 6, 2}));
  EXPECT_EQ(ops[4].kind, PaintOp::Kind::arc);
  EXPECT_EQ(numbers(ops[4], 6), (std::vector<double>{0, 0, 10, 10, 0, 1.5}));
  EXPECT_FALSE(ops[4].useCenter);
  EXPECT_EQ(ops[5].kind, PaintOp::Kind::path);
  std::string verbs;
  for (const PathCommand& c : ops[5].path) verbs += c.verb;
  EXPECT_EQ(verbs, "MLCZ");
  // Entry 2 is the cubic curve, the one verb that fills all six numbers: two control points, then
  // the end point.
  EXPECT_EQ(std::vector<double>(ops[5].path[2].v, ops[5].path[2].v + 6),
            (std::vector<double>{5, 1, 6, 2, 7, 3}));
  ASSERT_TRUE(ops[5].paint.radial);
  EXPECT_EQ(ops[5].paint.radial->center, (Offset{5, 5}));
  EXPECT_EQ(ops[5].paint.radial->radius, 4);
  EXPECT_EQ(ops[5].paint.radial->colors,
            (std::vector<Color>{Color(0xFFFFFFFF), Color(0x00FFFFFF)}));
  EXPECT_EQ(ops[5].paint.radial->stops, (std::vector<double>{0, 1}));
  // Painted for the size the renderer reported.
  EXPECT_EQ(painted, tester.rect(tester.kind("paint")).size());

  // A rebuild of the same widget at the same size does not paint; a new widget that draws the
  // same paints, keeps the same buffer and sends nothing.
  SharedBytes drawing = node.props.find("ops")->sharedBytes();
  // A difference is checked rather than a total, since the first pump may paint more than once,
  // for the given size and then for the reported one.
  int before = paints;
  std::uint64_t frame = tester.lastUpdate().frame;
  // The widget object stays the same here, so PaintElement finds both its address and the size
  // unchanged.
  tester.element(tester.kind("paint")).markNeedsBuild();
  tester.pump();
  EXPECT_EQ(paints, before);
  // A new widget object has a new address, so the painter runs once more; the bytes come out equal
  // and the old buffer stays in the props.
  tester.pumpWidget(CustomPaint({.painter = painter, .size = {120, 80}}));
  EXPECT_EQ(paints, before + 1);
  EXPECT_EQ(tester.lastUpdate().frame, frame);
  // Compares the shared pointers, not the contents: an equal copy in a new buffer would fail.
  EXPECT_EQ(tester.node(tester.kind("paint")).props.find("ops")->sharedBytes(), drawing);
}

TEST(CustomPaintTest, ATruncatedDrawingReadsUpToItsLastWholeOperation) {
  Canvas canvas;
  canvas.drawCircle({1, 2}, 3, {.color = Color(0xFF000000)});
  canvas.drawPath(Path().moveTo(0, 0).lineTo(4, 4), {.color = Color(0xFF000000)});
  Bytes ops = canvas.take();
  // The cuts are nothing at all, a single byte, the middle and all but the last byte. The last one
  // leaves the circle whole and the path incomplete.
  for (std::size_t cut : {std::size_t(0), std::size_t(1), ops.size() / 2, ops.size() - 1}) {
    SCOPED_TRACE(cut);
    Bytes part(ops.begin(), ops.begin() + std::ptrdiff_t(cut));
    PaintOpReader reader(part);
    int whole = 0;
    for (PaintOp op; reader.next(op);) ++whole;
    // An upper bound, because the count depends on the cut: 0 for the empty input, and never 2,
    // since every cut removes at least the end of the second operation.
    EXPECT_LE(whole, 1);
  }
}

TEST(ImageTest, BytesReachTheRendererAsTheCallersBuffer) {
  auto png = std::make_shared<const Bytes>(Bytes{0x89, 'P', 'N', 'G'});
  WidgetTester tester;
  // Builds a new widget on each call around the same buffer, so the second pump tests that the
  // shared buffer counts as unchanged, not that the widget does.
  auto image = [&] {
    return Image({.source = ImageSource::bytes, .bytes = png, .decodeWidth = 64});
  };
  tester.pumpWidget(image());
  const render::Node& node = tester.node(tester.kind("image"));
  // Pointer equality shows that the bytes were not copied on their way to the node.
  EXPECT_EQ(node.props.find("bytes")->sharedBytes(), png);
  EXPECT_EQ(node.props.getString("source"), "bytes");
  EXPECT_EQ(node.props.getInt("decodeWidth"), 64);
  std::uint64_t frame = tester.lastUpdate().frame;
  tester.pumpWidget(image());
  EXPECT_EQ(tester.lastUpdate().frame, frame) << "the same buffer is no change";
}

TEST(PanZoomTest, UserTransformsReachTheControllerAndCodeResetsThem) {
  TransformationController controller;
  WidgetTester tester;
  tester.pumpWidget(GestureDetector(
      {.child = InteractiveViewer({.child = Text("drawing"), .controller = &controller}),
       .onDoubleTap = [&controller] { controller.reset(); }}));
  auto view = tester.kind("panZoom");
  EXPECT_EQ(tester.node(view).props.getDouble("minScale"), 1);
  EXPECT_EQ(tester.node(view).props.getDouble("maxScale"), 8);

  // A wheel zoom about the pointer, as the renderer reports it: shown already, not sent back.
  tester.send(tester.single(view), EventKind::transformed, List{2.5, -40.0, -12.0});
  EXPECT_EQ(controller.scale(), 2.5);
  EXPECT_EQ(controller.translation(), (Offset{-40, -12}));
  // The controller's notification does cause a rebuild, but the element has already recorded the
  // transform as sent, so no difference is left.
  EXPECT_TRUE(tester.lastUpdate().changed.empty());

  // The way back: reset() notifies the element, whose rebuild gives [1, 0, 0]. This differs from
  // the recorded [2.5, -40, -12] and so is sent.
  tester.doubleTap(tester.text("drawing"));
  EXPECT_EQ(controller.scale(), 1);
  EXPECT_EQ(*tester.node(view).props.find("transform"), Value(List{1.0, 0.0, 0.0}));
  EXPECT_TRUE(tester.inSync());
}

}  // namespace
}  // namespace ui
