#include "ui/widgets/graphics.h"

#include <gtest/gtest.h>

#include "ui/testing/widget_tester.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

TEST(CustomPaintTest, RecordsEachDrawingOperationAsDocumented) {
  Size painted;
  int paints = 0;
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
    canvas.drawPath(Path().moveTo(0, 0).lineTo(4, 0).cubicTo(5, 1, 6, 2, 7, 3).close(), glow);
  };
  WidgetTester tester;
  tester.pumpWidget(CustomPaint({.painter = painter, .size = {120, 80}}));

  Value strokeV = Map{{"color", std::int64_t(0xFF4F8DF7)},
                      {"style", "stroke"},
                      {"strokeWidth", 2.0},
                      {"cap", "round"}};
  Value fillV = Map{{"color", std::int64_t(0xFFE53935)}, {"style", "fill"}};
  Value glowV =
      Map{{"color", std::int64_t(0xFF000000)},
          {"style", "fill"},
          {"radial", Map{{"center", List{5.0, 5.0}},
                         {"radius", 4.0},
                         {"colors", List{std::int64_t(0xFFFFFFFF), std::int64_t(0x00FFFFFF)}},
                         {"stops", List{0.0, 1.0}}}}};
  Value expected = List{List{"line", 0.0, 0.0, 10.0, 0.0, strokeV},
                        List{"circle", 5.0, 5.0, 3.0, fillV},
                        List{"rect", 1.0, 2.0, 3.0, 4.0, fillV},
                        List{"rrect", 0.0, 0.0, 8.0, 6.0, 2.0, strokeV},
                        List{"arc", 0.0, 0.0, 10.0, 10.0, 0.0, 1.5, false, strokeV},
                        List{"path",
                             List{List{"M", 0.0, 0.0}, List{"L", 4.0, 0.0},
                                  List{"C", 5.0, 1.0, 6.0, 2.0, 7.0, 3.0}, List{"Z"}},
                             glowV}};
  const render::Node& node = tester.node(tester.kind("paint"));
  EXPECT_EQ(*node.props.find("ops"), expected);
  // Painted for the size the renderer reported.
  EXPECT_EQ(painted, tester.rect(tester.kind("paint")).size());

  // A repaint that draws the same sends nothing.
  int before = paints;
  std::uint64_t frame = tester.lastUpdate().frame;
  tester.element(tester.kind("paint")).markNeedsBuild();
  tester.pump();
  EXPECT_GT(paints, before);
  EXPECT_EQ(tester.lastUpdate().frame, frame);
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
  EXPECT_TRUE(tester.lastUpdate().changed.empty());

  tester.doubleTap(tester.text("drawing"));
  EXPECT_EQ(controller.scale(), 1);
  EXPECT_EQ(*tester.node(view).props.find("transform"), Value(List{1.0, 0.0, 0.0}));
  EXPECT_TRUE(tester.inSync());
}

}  // namespace
}  // namespace ui
