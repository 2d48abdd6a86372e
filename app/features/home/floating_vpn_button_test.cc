// The in-app floating tools: where they sit and go when dragged, which of them show, the VPN
// toggle with the shared busy flag and its repair chip, and the glyphs on their faces.

#include "app/features/home/floating_vpn_button.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/features/fileserver/file_server_settings.h"
#include "app/features/home/capture_actions.h"
#include "app/features/home/home_test_fixture.h"
#include "app/features/home/overlay_glyphs.h"
#include "app/features/providers/floating_button_providers.h"
#include "ui/widgets/paint_ops.h"

namespace app::testing {
namespace {

using namespace std::chrono_literals;

// The default place keeps the button 16 from the right edge and 96 above the bottom inset: 800 -
// 44 - 16 = 740, and 600 - 30 - 96 - 44 = 430.
TEST(FloatingToolPlace, DefaultsAndBoundsFollowTheWindow) {
  const ui::EdgeInsets insets{0, 24, 0, 30};
  EXPECT_EQ(defaultToolPosition({800, 600}, insets), (ui::Offset{740, 430}));
  struct Case {
    ui::Offset asked;
    ui::Size window;
    ui::Offset placed;
  };
  // The corner may lie from 16 to width - 44 - 16 across, and from 24 + 16 = 40 to height - 30 -
  // 44 - 16 down, so at most 740 by 510 in the large window. In the 50 by 60 window those upper
  // bounds turn negative and fall below the lower ones; the lower bound must then win, a case
  // std::clamp leaves undefined.
  const Case cases[] = {
      {{300, 300}, {800, 600}, {300, 300}},
      {{-50, -50}, {800, 600}, {16, 40}},      // the top edge counts the top inset
      {{2000, 2000}, {800, 600}, {740, 510}},  // the bottom edge counts the bottom inset
      {{740, 510}, {400, 300}, {340, 210}},    // a smaller window pulls the place in
      {{300, 300}, {50, 60}, {16, 40}},        // too small for any place: the top-left bound
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clampToolPosition(c.asked, c.window, insets), c.placed)
        << c.asked.x << "," << c.asked.y << " in " << c.window.width << "x" << c.window.height;
  }
}

TEST(FloatingToolPlace, APressedButtonIsDarkerAndOpaque) {
  // 0x20, 0x78 and 0x40 are 32, 120 and 64; times 0.72 they give 23.04, 86.4 and 46.08, kept as
  // 23, 86 and 46.
  EXPECT_EQ(pressedColor(ui::Color(0xFF207840)).argb, 0xFF17562Eu);
  // 255 * 0.72 = 183.6 becomes 184 (0xB8), so the result is rounded, not cut off, and the
  // half-transparent alpha is replaced by 0xFF.
  EXPECT_EQ(pressedColor(ui::Color(0x80FFFFFF)).argb, 0xFFB8B8B8u);
}

TEST(OverlayGlyphs, EachDrawingStaysInsideItsButtonWithAMargin) {
  for (auto glyph : {OverlayGlyph::cloud, OverlayGlyph::frame, OverlayGlyph::clipboard,
                     OverlayGlyph::mic, OverlayGlyph::note}) {
    SCOPED_TRACE(overlayGlyphText(glyph));
    // The painter records its operations into the canvas, and the test measures those instead of
    // pixels.
    ui::Canvas canvas;
    OverlayGlyphPainter{glyph}.paint(canvas, {44, 44});
    const ui::Bytes ops = canvas.take();
    // The box starts inside out, so the first covered shape sets all four sides.
    double left = 44, top = 44, right = 0, bottom = 0;
    auto cover = [&](double x0, double y0, double x1, double y1, double pad) {
      left = std::min(left, x0 - pad);
      top = std::min(top, y0 - pad);
      right = std::max(right, x1 + pad);
      bottom = std::max(bottom, y1 + pad);
    };
    ui::PaintOpReader reader(ops);
    int count = 0;
    for (ui::PaintOp op; reader.next(op); ++count) {
      // A stroke spreads half its width to both sides of the outline; a filled shape adds nothing.
      const double pad = op.paint.stroke ? op.paint.strokeWidth / 2 : 0;
      const double* v = op.v;
      switch (op.kind) {
        case ui::PaintOp::Kind::line:
          cover(std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                std::max(v[1], v[3]), pad);
          break;
        case ui::PaintOp::Kind::circle:
          cover(v[0] - v[2], v[1] - v[2], v[0] + v[2], v[1] + v[2], pad);
          break;
        case ui::PaintOp::Kind::path:
          for (const auto& command : op.path) {
            // Closing a path returns to an earlier point, so the command brings no coordinates to
            // count.
            if (command.verb != 'Z')
              cover(command.v[0], command.v[1], command.v[0], command.v[1], pad);
          }
          break;
        default:
          // The remaining kinds are read as left, top, width and height.
          cover(v[0], v[1], v[0] + v[2], v[1] + v[3], pad);
      }
      EXPECT_EQ(op.paint.color.argb, 0xFFFFFFFFu);
    }
    // With nothing drawn the inside-out box would pass the four margin checks below, so an empty
    // drawing has to fail here.
    EXPECT_GT(count, 0);
    // More than 4 must stay free on every side of the 44 by 44 face. A vertical line at x = 5 with
    // a stroke of 2 reaches exactly 4 and fails.
    EXPECT_GT(left, 4);
    EXPECT_GT(top, 4);
    EXPECT_LT(right, 40);
    EXPECT_LT(bottom, 40);
  }
}

TEST(OverlayGlyphs, RepaintOnlyForAnotherGlyph) {
  EXPECT_FALSE(OverlayGlyphPainter{OverlayGlyph::mic}.shouldRepaint({OverlayGlyph::mic}));
  EXPECT_TRUE(OverlayGlyphPainter{OverlayGlyph::mic}.shouldRepaint({OverlayGlyph::note}));
  EXPECT_EQ(overlayGlyphText(OverlayGlyph::clipboard), "OverlayGlyph.clipboard");
}

// Restores the session's variables at the end.
class SessionKind {
 public:
  // Starts from a session with neither variable set, so the desktop the tests run on does not
  // decide their outcome. The value is copied into a string before the unset, since the pointer
  // from getenv may not outlive it.
  SessionKind() {
    for (const char* name : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) {
      if (const char* value = ::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
  }
  ~SessionKind() {
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");
    // Both variables were cleared first, so one that was absent at the start stays absent and a
    // test's own value does not leak into the next.
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  void wayland() { ::setenv("WAYLAND_DISPLAY", "wayland-0", 1); }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

class FloatingButtonTest : public HomeFixture {
 protected:
  // The window has no insets, which the expected places below rely on. The base fixture is already
  // built when session_ clears the variables, and is torn down after session_ has restored them.
  FloatingButtonTest() {
    session_.wayland();
    tester_.setWindow({.size = {800, 600}, .padding = {0, 0, 0, 0}});
    addServer(nlServer());
    select("nl");
  }

  template <class P>
  void turnOn(const P& tool) {
    finish(container().read(tool.notifier())->set(true));
  }
  void showOverPage() { show(FloatingButtonOverlay(ui::Text("page"))); }
  ui::Finder tool(const char* name) const { return tester_.key(ui::Key(name)); }
  // Where the VPN button's top-left corner is placed in the 800 by 600 window.
  ui::Offset vpnPlace() {
    // The column's parent holds its left and bottom distances. The VPN button is the lowest tool,
    // so its top edge is the window height less that bottom distance and its own 44: with a bottom
    // of 96, 600 - 96 - 44 = 460.
    const auto& mirror = tester_.mirror();
    const auto& column = mirror.at(mirror.parentOf(tester_.single(tool("floating-column"))));
    return {column.props.getDouble("left"),
            tester_.view().window().size.height - column.props.getDouble("bottom") - 44};
  }
  const ui::render::Props& vpnFace() { return tester_.node(tool("floating-vpn")).props; }

  SessionKind session_;
};

TEST_F(FloatingButtonTest, OnlyTheToolsSwitchedOnShowAndNoneUnderX11) {
  turnOn(floatingButtonProvider);
  showOverPage();
  EXPECT_TRUE(tester_.exists(tool("floating-vpn")));
  for (const char* other : {"tool-text-note", "tool-voice", "tool-clipboard", "tool-screenshot"}) {
    EXPECT_FALSE(tester_.exists(tool(other))) << other;
  }

  finish(container().read(floatingButtonProvider.notifier())->set(false));
  turnOn(textNoteButtonProvider);
  // The rebuild after both switches shows one tool leaving and another arriving without the
  // overlay being shown anew.
  tester_.pump();
  EXPECT_TRUE(tester_.exists(tool("tool-text-note")));
  EXPECT_FALSE(tester_.exists(tool("floating-vpn")));

  ::unsetenv("WAYLAND_DISPLAY");
  // A changed environment variable notifies nobody, so the overlay is built again. The note tool
  // is still switched on, so its absence comes from the session alone.
  show(FloatingButtonOverlay(ui::Text("page")));
  EXPECT_TRUE(tester_.exists(tester_.text("page")));
  EXPECT_FALSE(tester_.exists(tool("tool-text-note")));
}

TEST_F(FloatingButtonTest, TheVpnButtonTogglesUnlessAConnectRuns) {
  turnOn(floatingButtonProvider);
  showOverPage();
  EXPECT_EQ(vpnPlace(), (ui::Offset{800 - 44 - 16, 600 - 96 - 44}));

  // Holding the connect open keeps the busy state in place long enough to check the colour and tap
  // again.
  choice_->reprovisionHangs = true;
  tester_.tap(tool("floating-vpn"));
  EXPECT_TRUE(busy());
  EXPECT_EQ(vpnFace().getInt("color"), 0xFFF09628);
  try {
    tester_.tap(tool("floating-vpn"));
  } catch (const std::exception&) {
    // The button takes no taps while busy.
  }
  choice_->releaseHangingWork();
  ASSERT_TRUE(until([&] { return !busy(); }));
  // The tap made while busy must not have started a second connect, whether or not it threw.
  EXPECT_EQ(callsOf("startVpn"), 1u);

  tunnel("connected");
  EXPECT_EQ(vpnFace().getInt("color"), 0xFF16C785);
  tester_.tap(tool("floating-vpn"));
  EXPECT_TRUE(until([&] { return callsOf("stopVpn") == 1; }));
  // A paused tunnel counts as up: the tap stops it, and the number of starts stays at one.
  tunnel("paused");
  tester_.tap(tool("floating-vpn"));
  EXPECT_TRUE(until([&] { return callsOf("stopVpn") == 2; }));
  EXPECT_EQ(callsOf("startVpn"), 1u);
}

TEST_F(FloatingButtonTest, AFailedConnectIsToldAndFreesBothButtons) {
  turnOn(floatingButtonProvider);
  prepareAnswers(false);
  showOverPage();
  tester_.tap(tool("floating-vpn"));
  // The refused permission must also clear the shared busy flag, or neither connect button would
  // work again.
  EXPECT_TRUE(until([&] { return !busy(); }));
  EXPECT_TRUE(tester_.exists(tester_.text("VPN permission not granted")));
  EXPECT_EQ(vpnFace().getInt("color"), 0xFF207840);
}

TEST_F(FloatingButtonTest, TheRepairChipClosesAndTellsTheOutcome) {
  turnOn(floatingButtonProvider);
  showOverPage();
  tester_.longPress(tool("floating-vpn"));
  ASSERT_TRUE(tester_.exists(tester_.text("Repair connection")));
  tester_.tap(tool("floating-repair"));
  // The chip goes away with the tap itself, before the outcome is known.
  EXPECT_FALSE(tester_.exists(tester_.text("Repair connection")));
  EXPECT_TRUE(until([&] {
    // Time has to move on between looks for the message to appear.
    tester_.pump(200ms);
    return tester_.exists(tester_.text("Couldn't repair — server unavailable."));
  }));
}

TEST_F(FloatingButtonTest, DraggingStopsAtTheEdgesAndThePlaceSurvives) {
  turnOn(floatingButtonProvider);
  showOverPage();
  // The drag asks for 740 - 2000 and 460 - 2000, far outside, and stops at the margin of 16 on
  // both axes.
  tester_.drag(tool("floating-vpn"), {-2000, -2000});
  EXPECT_EQ(vpnPlace(), (ui::Offset{16, 16}));
  // The second drag counts from the clamped 16, 16 and not from the overshoot, giving 116, 216.
  tester_.drag(tool("floating-vpn"), {100, 200});
  // Storing the place finishes later than the drag, so the test waits for a value before comparing
  // it.
  ASSERT_TRUE(until([&] { return repo().getInAppOverlayPos().has_value(); }));
  EXPECT_EQ(repo().getInAppOverlayPos(), (std::pair<double, double>{116, 216}));

  // A smaller window pulls the column in without rewriting the stored place.
  tester_.setWindow({.size = {300, 200}});
  // Across, 116 is under the new limit of 300 - 44 - 16 = 240 and stays; down, 216 exceeds 200 -
  // 44 - 16 = 140 and is pulled in.
  EXPECT_EQ(vpnPlace(), (ui::Offset{116, 200 - 44 - 16}));
  EXPECT_EQ(repo().getInAppOverlayPos(), (std::pair<double, double>{116, 216}));

  tester_.setWindow({.size = {800, 600}});
  // Replacing the whole tree drops the overlay's widgets, so the place found afterwards must have
  // been kept outside them.
  show(ui::Text("elsewhere"));
  showOverPage();
  EXPECT_EQ(vpnPlace(), (ui::Offset{116, 216}));
}

TEST_F(FloatingButtonTest, TheScreenshotToolsTooltipIsItsFirstLine) {
  turnOn(screenshotButtonProvider);
  showOverPage();
  EXPECT_TRUE(tester_.exists(tester_.tooltip("Click — screenshot")));
}

TEST_F(FloatingButtonTest, TheTextNoteToolWritesThroughTheEditorIntoTheNotes) {
  const auto root = dir_.path() / "served";
  // The folder setting is stored under a key scoped to this client's id, so a plain key would not
  // be found.
  finish(store_->setString(repo().scopedKeyFor(fskeys::kRoot, repo().getOrCreateClientId()),
                           root.string()));
  overlayWorkers_ = makeOverlayActions(container(), false);
  // The provider would go on giving out the workers it had already built; invalidating it after
  // the replacement makes the next read take the new ones.
  container().invalidate(overlayWorkersProvider);
  turnOn(textNoteButtonProvider);
  showOverPage();
  tester_.tap(tool("tool-text-note"));
  tester_.pump();
  tester_.enterText(tester_.key(ui::Key("text-note-text")), "from the button");
  tester_.enterText(tester_.key(ui::Key("text-note-name")), "button.txt");
  tester_.tap(tester_.tooltip("Save"));
  // The message tells that the note has been written; reading the file before it could find
  // nothing.
  ASSERT_TRUE(until([&] { return tester_.exists(tester_.text("Note saved to «#notes»")); }));
  std::ifstream saved(root / "#notes" / "button.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "from the button");
}

}  // namespace
}  // namespace app::testing
