/*
 * Builds both colour themes from one seed and paints the backdrop behind the pages. AppTheme's two
 * methods share build, which makes page backgrounds transparent, so a page relies on
 * GreenBackground around it for its backdrop. That widget reads the brightness from the current
 * theme and hands it to paintGreenBackground.
 */
#include "app/theme.h"

#include <algorithm>

#include "ui/widgets/layout.h"

namespace app {

namespace {

constexpr ui::Color kTransparent{0x00000000};
// The top byte is alpha: 0x33 is 51 of 255, or 20 percent. Light and dark share this colour.
constexpr ui::Color kDiagonal{0x3316C784};

ui::ThemeData build(ui::Brightness brightness) {
  auto theme = ui::ThemeData::fromSeed(kAccent, brightness, [brightness](ui::ColorScheme& s) {
    s.primary = kAccent;
    s.secondary = kAccent;
    // Dark stops here: beyond the two accent roles it keeps what the seed produced. The fixed
    // colours below are for light alone.
    if (brightness != ui::Brightness::light) return;
    s.surface = ui::Color(0xFFFFFFFF);
    s.onSurface = ui::Color(0xFF0D1A12);
    s.onSurfaceVariant = ui::Color(0xFF2F4438);
    s.outline = ui::Color(0xFF6B7F73);
    s.outlineVariant = ui::Color(0xFFAFC0B5);
    s.primaryContainer = s.secondaryContainer = ui::Color(0xFFBCE8D3);
    s.onPrimaryContainer = s.onSecondaryContainer = ui::Color(0xFF0A2B1C);
    s.onPrimary = s.onSecondary = ui::Color(0xFF04170E);
  });
  // Pages are see-through: the one background shows everywhere.
  theme.scaffoldBackground = kTransparent;
  return theme;
}

class GreenBackgroundWidget : public ui::StatelessWidget {
 public:
  explicit GreenBackgroundWidget(ui::WidgetPtr child) : child_(std::move(child)) {}
  ui::WidgetPtr build(ui::BuildContext& context) const override {
    bool dark = ui::Theme::of(context).brightness() == ui::Brightness::dark;
    // Later children lie on top, so the painting must come before child_. The painter captures
    // `dark` by value because it can run after build has returned.
    return ui::Stack(
        {.children = {
             ui::PositionedFill(ui::CustomPaint(
                 {.painter = [dark](ui::Canvas& canvas,
                                    ui::Size size) { paintGreenBackground(canvas, size, dark); }})),
             child_}});
  }

 private:
  ui::WidgetPtr child_;
};

}  // namespace

ui::ThemeData AppTheme::light() { return build(ui::Brightness::light); }
ui::ThemeData AppTheme::dark() { return build(ui::Brightness::dark); }

void paintGreenBackground(ui::Canvas& canvas, ui::Size size, bool dark) {
  const double w = size.width, h = size.height;
  // For 1000 by 600 the centre is (500, -30) and the radius 780, so the second colour is reached
  // 468 from the centre.
  ui::Paint glow;
  // Centred slightly above the top edge, its radius relative to the shorter side.
  glow.radial = ui::Paint::Radial{
      .center = {w / 2, h / 2 - 1.1 * h / 2},
      .radius = 1.3 * std::min(w, h),
      .colors = dark ? std::vector<ui::Color>{ui::Color(0x3316C784), ui::Color(0xFF07100B)}
                     : std::vector<ui::Color>{ui::Color(0xFFD3F0E1), ui::Color(0xFFE6EFE9)},
      .stops = {0.0, 0.6}};
  canvas.drawRect({0, 0, w, h}, glow);

  ui::Paint line{.color = ui::Color(dark ? 0x1216C784 : 0x1E16C784), .stroke = true};
  // The bound is strict: a width of 200 gives lines at 40 and 120, and 201 adds one at 200.
  for (double x = 40; x < w; x += 80) canvas.drawLine({x, 0}, {x, h}, line);

  ui::Paint diagonal{.color = kDiagonal, .stroke = true, .strokeWidth = 1.5};
  // Each line crosses half height at f * w and runs 0.9 * h sideways. For 1000 by 600 and f = 0.18
  // it goes from x = 450 at the top to -90 at the bottom, past the left edge.
  for (double f : {0.18, 0.5, 0.82}) {
    canvas.drawLine({f * w + 0.45 * h, 0}, {f * w - 0.45 * h, h}, diagonal);
  }
}

ui::WidgetPtr GreenBackground(ui::WidgetPtr child) {
  return std::make_shared<GreenBackgroundWidget>(std::move(child));
}

}  // namespace app
