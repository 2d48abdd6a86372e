#pragma once

// What the renderer tells the core (RendererReport), and what the core asks of the renderer
// besides frames (RenderTarget).

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ui/render/geometry.h"
#include "ui/render/render_tree.h"

namespace ui {

enum class AppLifecycleState : std::uint8_t { resumed, inactive, hidden, paused, detached };

namespace report {

// The window showed the first frame the core sent.
struct FirstFrame {};

struct Window {
  Size size;               // logical pixels
  EdgeInsets padding;      // safe-area insets
  EdgeInsets viewInsets;   // covered by an on-screen keyboard
  double textScale = 1.0;  // the system's text scale factor
  double devicePixelRatio = 1.0;
  bool darkPlatform = false;  // the desktop prefers a dark theme
  std::string locale;         // "en-US"; empty when the system gives none
  friend bool operator==(const Window&, const Window&) = default;
};

// Window rectangles of nodes whose "track" prop is true, after layout; only those that
// changed. A scrolling node's rectangle is its viewport. A node scrolled out of sight or not
// laid out yet has no entry; `gone` lists tracked nodes that left the layout.
struct Rects {
  std::vector<std::pair<render::NodeId, Rect>> rects;
  std::vector<render::NodeId> gone;
};

struct Lifecycle {
  AppLifecycleState state = AppLifecycleState::resumed;
};

// The window manager asks the app to quit; the core answers through RenderTarget::exitApp
// when nobody cancels.
struct ExitRequested {};

}  // namespace report

using RendererReport = std::variant<report::FirstFrame, report::Window, report::Rects,
                                    report::Lifecycle, report::ExitRequested>;

// The renderer as the core sees it. Called on the core's thread; an implementation on another
// thread posts the work over.
class RenderTarget {
 public:
  virtual ~RenderTarget() = default;
  virtual void apply(render::Update update) = 0;
  // The app agreed to quit.
  virtual void exitApp() = 0;
};

}  // namespace ui
