/*
 * Checks the backdrop through the drawing operations a canvas records, not through pixels, and the
 * themes through their colour values. The helper lines paints once and keeps the line operations
 * in painting order; vertical then picks out the grid. The tests cover positions, slant and
 * colours in turn.
 */
#include "app/theme.h"

#include <gtest/gtest.h>

#include "ui/widgets/paint_ops.h"

namespace app {
namespace {

struct Line {
  double x1, y1, x2, y2;
  std::uint32_t color;
  double width;
  friend bool operator==(const Line&, const Line&) = default;
};

std::vector<Line> lines(ui::Size size, bool dark) {
  ui::Canvas canvas;
  paintGreenBackground(canvas, size, dark);
  std::vector<Line> found;
  const ui::Bytes ops = canvas.take();
  ui::PaintOpReader reader(ops);
  for (ui::PaintOp op; reader.next(op);) {
    // Skips the glow's rectangle, so only the grid and the diagonals are returned.
    if (op.kind != ui::PaintOp::Kind::line) continue;
    found.push_back(
        {op.v[0], op.v[1], op.v[2], op.v[3], op.paint.color.argb, op.paint.strokeWidth});
  }
  return found;
}

std::vector<Line> vertical(const std::vector<Line>& all) {
  std::vector<Line> found;
  for (const auto& l : all) {
    // Exact comparison works because the painter passes the same x for both ends, while a
    // diagonal's ends differ by 0.9 times the height.
    if (l.x1 == l.x2) found.push_back(l);
  }
  return found;
}

TEST(GreenBackgroundTest, VerticalLinesEveryEightyPixelsFromFortyWhileInside) {
  struct Case {
    double width;
    std::vector<double> xs;
  };
  // The widths sit on both sides of a line's position: at 40 the line at 40 is left out, at 41 it
  // is drawn, and likewise for 200 and 201.
  for (const Case& c :
       std::vector<Case>{{40, {}}, {41, {40}}, {200, {40, 120}}, {201, {40, 120, 200}}}) {
    std::vector<double> xs;
    for (const auto& l : vertical(lines({c.width, 300}, false))) {
      xs.push_back(l.x1);
      EXPECT_EQ(l.y1, 0);
      EXPECT_EQ(l.y2, 300);
      EXPECT_EQ(l.width, 1.0);
    }
    EXPECT_EQ(xs, c.xs) << "width " << c.width;
  }
}

TEST(GreenBackgroundTest, DiagonalsLeanThroughTheirFractionsOfTheWidth) {
  auto all = lines({1000, 600}, false);
  std::vector<Line> diagonals;
  for (const auto& l : all) {
    if (l.x1 != l.x2) diagonals.push_back(l);
  }
  // Must stop the test on a mismatch, since the loop below indexes three entries.
  ASSERT_EQ(diagonals.size(), 3u);
  // With height 600 each end lies 0.45 * 600 = 270 from the middle, and the middles are 180, 500
  // and 820. The first line therefore runs from 450 to -90.
  const std::vector<std::array<double, 4>> expected{
      {450, 0, -90, 600}, {770, 0, 230, 600}, {1090, 0, 550, 600}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(diagonals[i].x1, expected[i][0], 1e-9);
    EXPECT_NEAR(diagonals[i].x2, expected[i][2], 1e-9);
    EXPECT_EQ(diagonals[i].y2, 600);
    EXPECT_EQ(diagonals[i].width, 1.5);
  }
}

TEST(GreenBackgroundTest, DarkChangesTheVerticalLinesButNotTheDiagonals) {
  auto light = lines({1000, 600}, false), dark = lines({1000, 600}, true);
  ASSERT_EQ(light.size(), dark.size());
  // Equal indexes mean the same line, as painting order and positions do not depend on `dark`:
  // twelve verticals from 40 to 920, then three diagonals. Only the alpha of the verticals
  // differs, 0x1E against 0x12.
  for (std::size_t i = 0; i < light.size(); ++i) {
    bool isVertical = light[i].x1 == light[i].x2;
    EXPECT_EQ(light[i].color, isVertical ? 0x1E16C784u : 0x3316C784u);
    EXPECT_EQ(dark[i].color, isVertical ? 0x1216C784u : 0x3316C784u);
  }
}

TEST(AppThemeTest, LightFixesItsRolesAndBothAreSeeThrough) {
  auto light = AppTheme::light().colorScheme;
  EXPECT_EQ(light.primary.argb, 0xFF16C784u);
  EXPECT_EQ(light.secondary.argb, 0xFF16C784u);
  EXPECT_EQ(light.surface.argb, 0xFFFFFFFFu);
  EXPECT_EQ(light.onSurface.argb, 0xFF0D1A12u);
  EXPECT_EQ(light.secondaryContainer.argb, 0xFFBCE8D3u);
  EXPECT_EQ(light.onPrimary.argb, 0xFF04170Eu);
  auto dark = AppTheme::dark();
  EXPECT_EQ(dark.colorScheme.primary.argb, 0xFF16C784u);
  // Compared with a scheme made straight from the seed, which shows that the fixed light surface
  // does not reach the dark theme.
  EXPECT_EQ(dark.colorScheme.surface,
            ui::ColorScheme::fromSeed(kAccent, ui::Brightness::dark).surface);
  EXPECT_EQ(dark.scaffoldBackground.alpha(), 0);
  EXPECT_EQ(AppTheme::light().scaffoldBackground.alpha(), 0);
}

}  // namespace
}  // namespace app
