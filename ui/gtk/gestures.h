#pragma once

// Pointer gestures on the nodes that ask for them ("events" prop): taps, double taps, long
// presses, secondary taps, pans, raw pointer events and barrier taps of routes. Native
// controls handle their own clicks; what reaches the view is hit-tested here against the
// node tree, and the innermost node that wants the gesture gets it.

#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

#include "ui/render/geometry.h"
#include "ui/render/input.h"

namespace ui::gtk {

// What a window inside the view must select for presses on it to reach the gestures.
inline constexpr int kPointerEvents = GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                      GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK |
                                      GDK_SMOOTH_SCROLL_MASK;

// How long a press is held to be a long press.
inline constexpr guint kLongPressMs = 500;
// The mouse's thumb button, "back" in every browser.
inline constexpr guint kBackButton = 8;

class Renderer;
class RNode;

class Gestures {
 public:
  explicit Gestures(Renderer& renderer) : renderer_(renderer) {}
  ~Gestures();
  Gestures(const Gestures&) = delete;
  Gestures& operator=(const Gestures&) = delete;

  // Returns whether the event was used.
  bool handle(GdkEvent* event);
  // The node is going away.
  void forget(const RNode* node);

 private:
  // The nodes under the point, outermost first.
  std::vector<RNode*> hitPath(Offset point) const;
  RNode* innermost(const std::vector<RNode*>& path, EventKind kind) const;
  bool press(const GdkEventButton& e, Offset p);
  bool release(Offset p);
  bool scroll(const GdkEventScroll& e, Offset p);
  bool motion(GdkEvent* event, Offset p, std::uint32_t time);
  void cancelTimers();
  void sendTap();

  Renderer& renderer_;
  bool pressed_ = false;
  bool moved_ = false;
  bool longPressed_ = false;
  bool panning_ = false;
  bool doubled_ = false;
  Offset start_;
  Offset last_;
  Offset velocity_;
  std::uint32_t lastTime_ = 0;
  RNode* tapTarget_ = nullptr;
  RNode* longTarget_ = nullptr;
  RNode* panTarget_ = nullptr;
  RNode* dragTarget_ = nullptr;
  RNode* pointerTarget_ = nullptr;
  RNode* pendingTap_ = nullptr;
  RNode* dragger_ = nullptr;
  std::vector<RNode*> dragSources_;  // under the press, innermost first
  Offset pendingTapAt_;
  guint longTimer_ = 0;
  guint tapTimer_ = 0;
};

}  // namespace ui::gtk
