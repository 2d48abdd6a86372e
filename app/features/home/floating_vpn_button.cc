/*
 * Draws a draggable column of round tool buttons over a page and runs their actions. The overlay
 * decides from the button settings and the platform whether the column appears at all. The column
 * builds one tool for each enabled setting, hands taps to the workers or the VPN controller, and
 * rebuilds afterwards so that colours follow the new state. Its position is the top left corner of
 * the lowest button: it is read from storage once, kept inside the window on every build and drag,
 * and stored again when a drag ends.
 */
#include "app/features/home/floating_vpn_button.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "app/features/home/overlay_glyphs.h"
#include "app/features/home/overlay_workers.h"
#include "app/features/home/user_connect.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/floating_button_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

constexpr ui::Color kToolRest{0xFF207840};
constexpr ui::Color kVpnConnected{0xFF16C785};
constexpr ui::Color kVpnBusy{0xFFF09628};
constexpr ui::Color kRecording{0xFFE53935};
constexpr ui::Color kWhite{0xFFFFFFFF};

// With no line break, find gives npos and substr returns the whole hint. "Note\nHold for more"
// gives "Note".
std::string firstLine(const std::string& hint) { return hint.substr(0, hint.find('\n')); }

// An empty callback leaves that gesture unhandled. When busy and active are both set, busy decides
// the face.
struct ToolArgs {
  OverlayGlyph glyph = OverlayGlyph::cloud;
  ui::Color color = kToolRest;
  std::string hint;
  std::function<void()> onTap;
  std::function<void()> onLongPress;
  bool busy = false;
  bool active = false;
  ui::Key key;
};

class ToolButton : public ui::StatefulWidget {
 public:
  explicit ToolButton(ToolArgs args) : args(std::move(args)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  ToolArgs args;
};

// Keeps nothing but the pressed mark. Everything else is read from the widget at each build, so
// new arguments show at once.
class ToolButtonState : public ui::State<ToolButton> {
 public:
  ui::WidgetPtr build(ui::BuildContext&) override {
    const ToolArgs& a = widget().args;
    ui::WidgetPtr face;
    // Checked before active, so a tool at work shows its spinner even while its menu is open.
    if (a.busy) {
      face = ui::CircularProgressIndicator({.size = 18.0, .strokeWidth = 2.0, .color = kWhite});
    } else if (a.active) {
      face = ui::Icon({.name = "close", .size = 20.0, .color = kWhite});
    } else {
      // The painter is copied into the closure because painting happens after build has returned.
      OverlayGlyphPainter painter{a.glyph};
      face =
          ui::CustomPaint({.painter = [painter](ui::Canvas& c, ui::Size s) { painter.paint(c, s); },
                           .size = {kToolButtonSize, kToolButtonSize}});
    }
    auto circle = ui::Box({.child = ui::Center(face),
                           .color = pressed_ ? pressedColor(a.color) : a.color,
                           .circle = true,
                           .elevation = 6,
                           .width = kToolButtonSize,
                           .height = kToolButtonSize,
                           .key = a.key});
    // Stays empty when the tool has no long press. Wrapping an empty callback would give the
    // detector a handler that throws when called.
    std::function<void(ui::Offset)> longPress;
    if (a.onLongPress) longPress = [press = a.onLongPress](ui::Offset) { press(); };
    auto gestures =
        ui::GestureDetector({.child = circle, .onTap = a.onTap, .onLongPressStart = longPress});
    // Listens to the raw pointer rather than to taps, so the button dims at the touch, before any
    // gesture is decided. The cancel must release it too, or a press that is taken away would
    // leave it dim.
    auto pointer = ui::PointerListener({.child = gestures,
                                        .onPointerDown = [this](ui::Offset) { setPressed(true); },
                                        .onPointerUp = [this](ui::Offset) { setPressed(false); },
                                        .onPointerCancel = [this] { setPressed(false); }});
    return ui::Tooltip(firstLine(a.hint), pointer);
  }

 private:
  void setPressed(bool pressed) {
    setState([this, pressed] { pressed_ = pressed; });
  }
  bool pressed_ = false;
};

std::unique_ptr<ui::StateBase> ToolButton::createState() const {
  return std::make_unique<ToolButtonState>();
}

ui::WidgetPtr Tool(ToolArgs args) { return std::make_shared<ToolButton>(std::move(args)); }

// Only the round icon takes the tap; the label beside it is plain text.
ui::WidgetPtr ActionChip(ui::BuildContext& context, const char* icon, std::string label,
                         std::function<void()> onTap, ui::Key key) {
  const auto& theme = ui::Theme::of(context);
  auto labelStyle = theme.textTheme.labelSmall;
  labelStyle.fontSize = 11;
  return ui::Row(
      {.children = {ui::Box({.child = ui::Text(std::move(label), {.style = labelStyle}),
                             .color = theme.colorScheme.surface,
                             .radius = 7,
                             .elevation = 2,
                             .padding = ui::EdgeInsets::symmetric(8, 4)}),
                    ui::SizedBox(8.0, {}),
                    ui::GestureDetector(
                        {.child = ui::Box({.child = ui::Center(ui::Icon(
                                               {.name = icon,
                                                .size = 17.0,
                                                .color = theme.colorScheme.onSecondaryContainer})),
                                           .color = theme.colorScheme.secondaryContainer,
                                           .circle = true,
                                           .elevation = 4,
                                           .width = 34.0,
                                           .height = 34.0}),
                         .onTap = std::move(onTap),
                         .key = std::move(key)})},
       .mainAxisSize = ui::MainAxisSize::min});
}

class Column : public ui::ConsumerStatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class ColumnState : public ui::ConsumerState<Column> {
 public:
  void initState() override {
    // Read once, not watched: from here on pos_ is the truth and storage only follows it. With
    // nothing stored, pos_ stays unset and the default place applies.
    if (auto stored = ref().read(routingRepositoryProvider)->getInAppOverlayPos()) {
      pos_ = ui::Offset{stored->first, stored->second};
    }
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    auto& ref = this->ref();
    const auto& window = ui::MediaQuery::of(context);
    const auto& texts = *ui::Localizations::of<AppLocalizations>(context);
    // May be null, so the callbacks and the recording checks below each test it first. The tools
    // are still drawn then, but a tap on them does nothing.
    auto workers = ref.read(overlayWorkersProvider);
    ui::Widgets tools;
    // Puts a gap after each tool. Two tools give tool, gap, tool, gap, and the pop after the last
    // tool leaves three children.
    auto add = [&tools](ui::WidgetPtr tool) {
      tools.push_back(std::move(tool));
      tools.push_back(ui::SizedBox({}, kToolGap));
    };
    // Turns a worker method into a tap handler. It is generic because textNote gives a bool and
    // the others nothing. The empty string stands for the active slot.
    auto run = [this, workers](auto action) {
      return [this, workers, action] {
        if (!workers) return;
        ui::spawnFor(*this, [this, workers, action](ui::SafeContext c) -> ui::Task<void> {
          auto done = ((*workers).*action)(c, std::string());
          co_await std::move(done);
          // The recording state lives in the workers and no provider watched here reports it, so
          // an empty setState rebuilds the column and brings the colours up to date.
          setState([] {});
        });
      };
    };
    if (ref.watch(textNoteButtonProvider)) {
      add(Tool({.glyph = OverlayGlyph::note,
                .hint = texts.textNoteButtonHint(),
                .onTap = run(&OverlayWorkers::textNote),
                .key = ui::Key("tool-text-note")}));
    }
    if (ref.watch(voiceButtonProvider)) {
      add(Tool({.glyph = OverlayGlyph::mic,
                .color = workers && workers->voiceRecording() ? kRecording : kToolRest,
                .hint = texts.voiceButtonHint(),
                .onTap = run(&OverlayWorkers::voiceToggle),
                .key = ui::Key("tool-voice")}));
    }
    if (ref.watch(notesButtonProvider)) {
      add(Tool({.glyph = OverlayGlyph::clipboard,
                .hint = texts.notesButtonHint(),
                .onTap = run(&OverlayWorkers::clipboardToNotes),
                .key = ui::Key("tool-clipboard")}));
    }
    if (ref.watch(screenshotButtonProvider)) {
      // While a recording runs, a plain tap ends it instead of taking a screenshot. The long press
      // toggles recording in either state.
      const bool recording = workers && workers->screenRecording();
      add(Tool({.glyph = OverlayGlyph::frame,
                .color = recording ? kRecording : kToolRest,
                .hint = texts.screenshotButtonHint(),
                .onTap = recording ? run(&OverlayWorkers::recordToggle)
                                   : run(&OverlayWorkers::screenshot),
                .onLongPress = run(&OverlayWorkers::recordToggle),
                .key = ui::Key("tool-screenshot")}));
    }
    // Added last, so the VPN button stands at the bottom of the column, with its menu chip
    // directly above it.
    if (ref.watch(floatingButtonProvider)) addVpnTool(context, texts, tools);
    if (!tools.empty()) tools.pop_back();

    // Clamped at each build as well as while dragging, since the window may have shrunk since the
    // position was stored. pos_ itself is left as it was.
    const ui::Offset at =
        clampToolPosition(pos_.value_or(defaultToolPosition(window.size, window.padding)),
                          window.size, window.padding);
    auto column =
        ui::GestureDetector({.child = ui::Column({.children = std::move(tools),
                                                  .crossAxisAlignment = ui::CrossAxisAlignment::end,
                                                  .mainAxisSize = ui::MainAxisSize::min}),
                             // A pan goes only to a node that takes its start.
                             .onPanStart = [](ui::Offset) {},
                             .onPanUpdate = [this](ui::Offset, ui::Offset delta) { drag(delta); },
                             .onPanEnd = [this](ui::Offset) { savePosition(); },
                             .key = ui::Key("floating-column")});
    // Anchored by its bottom edge, so the column grows upwards and the lowest button stays put
    // when tools come or go. In a window 800 high with at.y at 700 and a button of 48, the bottom
    // distance is 52.
    return ui::Positioned(
        {.child = column, .left = at.x, .bottom = window.size.height - at.y - kToolButtonSize});
  }

 private:
  void addVpnTool(ui::BuildContext& context, const AppLocalizations& texts, ui::Widgets& tools) {
    auto& ref = this->ref();
    const auto& status = ref.watch(vpnStatusProvider);
    // While the status is loading or has failed there is no value, and the button is drawn as
    // disconnected.
    const VpnState state = status.hasValue() ? status.value() : VpnState::disconnected;
    const bool busy = ref.watch(vpnBusyProvider) || state == VpnState::connecting;
    if (menuOpen_) {
      tools.push_back(ActionChip(
          context, "healing", texts.floatingRepair(), [this] { repair(); },
          ui::Key("floating-repair")));
      tools.push_back(ui::SizedBox({}, kToolGap));
    }
    // Connected is tested before busy, so a busy tool on a live connection stays green behind its
    // spinner. A busy tool has no tap, but its long press still opens and closes the menu.
    tools.push_back(Tool({.glyph = OverlayGlyph::cloud,
                          .color = state == VpnState::connected ? kVpnConnected
                                   : busy                       ? kVpnBusy
                                                                : kToolRest,
                          .hint = texts.floatingButtonDescDesktop(),
                          .onTap = busy ? std::function<void()>() : [this] { toggleVpn(); },
                          .onLongPress = [this] { setState([this] { menuOpen_ = !menuOpen_; }); },
                          .busy = busy,
                          .active = menuOpen_,
                          .key = ui::Key("floating-vpn")}));
    tools.push_back(ui::SizedBox({}, kToolGap));
  }

  void toggleVpn() {
    auto& container = ref().container();
    // Read anew at the tap, because the status may have changed since the button was built.
    const auto status = container.read(vpnStatusProvider);
    const VpnState* state = status.valueOrNull();
    // A paused or connecting tunnel counts as on, so the tap ends it rather than starting a second
    // connection. With no known status the tap connects.
    if (state && (*state == VpnState::connected || *state == VpnState::connecting ||
                  *state == VpnState::paused)) {
      ui::spawn(container.read(vpnControllerProvider)->disconnect());
      return;
    }
    ui::spawn(connectAsUser(container, {ui::SafeContext(context())}));
  }

  void repair() {
    // Closes the menu first, so the chip goes away at once and does not wait for the outcome.
    setState([this] { menuOpen_ = false; });
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      auto repair = ui::runToEnd(repairAsUser(ref().container()));
      bool repaired = co_await std::move(repair);
      const auto& texts = c.texts<AppLocalizations>();
      tell(c, repaired ? texts.homeRepairing() : texts.homeRepairFailed());
    });
  }

  // The first drag has no position yet and starts from the default one. Storing the clamped result
  // means that movement past an edge is not saved up: after 30 too far to the right, 10 to the
  // left moves the column by 10 at once.
  void drag(ui::Offset delta) {
    const auto& window = ui::MediaQuery::of(context());
    ui::Offset from = pos_.value_or(defaultToolPosition(window.size, window.padding));
    setState([&] {
      pos_ = clampToolPosition({from.x + delta.x, from.y + delta.y}, window.size, window.padding);
    });
  }

  // Called at the end of a pan, so a whole drag costs one write. A pan that never moved an
  // unplaced column stores nothing, and the default stays in force.
  void savePosition() {
    if (pos_)
      ui::spawn(ref().read(routingRepositoryProvider)->setInAppOverlayPos(pos_->x, pos_->y));
  }

  // While unset, the default place is worked out from the window at each build, so the column
  // follows a resize.
  std::optional<ui::Offset> pos_;
  bool menuOpen_ = false;
};

std::unique_ptr<ui::StateBase> Column::createState() const {
  return std::make_unique<ColumnState>();
}

class Overlay : public ui::ConsumerWidget {
 public:
  explicit Overlay(ui::WidgetPtr page) : page_(std::move(page)) {}
  ui::WidgetPtr build(ui::BuildContext&, ui::WidgetRef& ref) const override {
    // The single bars are deliberate: each watch has to run for the overlay to hear of that
    // setting. With a short-circuiting "or", the first enabled button would hide later changes of
    // the others.
    const bool anyTool = ref.watch(floatingButtonProvider) | ref.watch(screenshotButtonProvider) |
                         ref.watch(notesButtonProvider) | ref.watch(voiceButtonProvider) |
                         ref.watch(textNoteButtonProvider);
    // Gives back the bare page, with no stack around it, when no tool is enabled or the program
    // does not run on Wayland.
    if (!anyTool || !runsOnWayland()) return page_;
    return ui::Stack(
        {.children = {ui::PositionedFill(page_), FloatingVpnButton()}, .expand = true});
  }

 private:
  ui::WidgetPtr page_;
};

}  // namespace

// The lower right corner, lifted by a fixed amount plus the bottom inset, so that the button stays
// clear of whatever covers the window's lower edge.
ui::Offset defaultToolPosition(ui::Size window, const ui::EdgeInsets& insets) {
  return {window.width - kToolButtonSize - kToolEdgeMargin,
          window.height - kToolButtonSize - (kToolDefaultLift + insets.bottom)};
}

// Keeps the whole button inside the margins. With a margin of 8, a button of 48 and a window 400
// wide, maxX is 344, and an x of 390 becomes 344.
ui::Offset clampToolPosition(ui::Offset pos, ui::Size window, const ui::EdgeInsets& insets) {
  // The outer max keeps the upper bound from falling below the lower one in a very narrow window;
  // std::clamp is undefined when its bounds are crossed.
  const double maxX = std::max(kToolEdgeMargin, window.width - kToolButtonSize - kToolEdgeMargin);
  const double minY = insets.top + kToolEdgeMargin;
  const double maxY =
      std::max(kToolEdgeMargin, window.height - kToolButtonSize - insets.bottom - kToolEdgeMargin);
  // A window too short for the bounds keeps the button below the top inset.
  return {std::clamp(pos.x, kToolEdgeMargin, maxX), std::max(minY, std::min(pos.y, maxY))};
}

// Scales each channel to 72 percent, rounds it and makes the result opaque whatever alpha came in.
// For 0xFF16C785 the channels 22, 199 and 133 become 16, 143 and 96, which gives 0xFF108F60.
ui::Color pressedColor(ui::Color color) {
  auto dim = [](std::uint8_t channel) { return std::uint32_t(std::lround(channel * 0.72)) & 0xFF; };
  return ui::Color(0xFF000000u | dim(color.red()) << 16 | dim(color.green()) << 8 |
                   dim(color.blue()));
}

ui::WidgetPtr FloatingVpnButton() { return std::make_shared<Column>(); }

ui::WidgetPtr FloatingButtonOverlay(ui::WidgetPtr page) {
  return std::make_shared<Overlay>(std::move(page));
}

}  // namespace app
