#pragma once

// Shows the core's render tree as GTK widgets inside the view widget, updated in place: each
// node keeps its widget for as long as it lives. Sends the user's input, keys and what the
// core must know of the layout back to the core.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "ui/gtk/gestures.h"
#include "ui/gtk/rnode.h"
#include "ui/gtk/tooltips.h"
#include "ui/render/input.h"
#include "ui/render/report.h"

namespace ui::gtk {

class Renderer {
 public:
  // Where the renderer's messages go; called on the GTK main thread.
  class Core {
   public:
    virtual ~Core() = default;
    // Returns the input's number.
    virtual std::uint64_t input(InputEvent event) = 0;
    virtual void key(KeyEvent event) = 0;
    virtual void report(RendererReport report) = 0;
  };

  // `view` is a GtkBin; the root node's widget becomes its child.
  Renderer(GtkWidget* view, Core& core);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // `inputsSeen`: the last input the core had handled when it built the update.
  void apply(const render::Update& update, std::uint64_t inputsSeen);
  RNode* root() const { return root_; }
  RNode* find(render::NodeId id) const;
  GtkWidget* view() const { return view_; }

  // The view was given its size: the window's metrics and the tracked rectangles go out.
  void allocated();
  // Something moved without a new allocation (a scroll): the tracked rectangles go out.
  void moved();
  // The window's state as the app's lifecycle; only changes go out.
  void lifecycle(AppLifecycleState state);

  // Input from the nodes. An edit of a prop the renderer keeps ("text", "offset", "value")
  // is remembered, so that values the core built before it saw the edit are not applied.
  void send(const RNode& node, EventKind kind, Value value = {}, Offset position = {});
  void sendEvent(InputEvent event);
  void sendEdit(RNode& node, const std::string& prop, EventKind kind, Value value);
  // During update(): the core built this update before it saw the node's last edit of prop.
  bool editPending(const RNode& node, const std::string& prop) const;
  // A widget of the node took the keyboard focus from the user.
  void userFocused(const RNode& node);
  // The first update with a root was applied.
  void setFirstFrameHandler(std::function<void()> handler) { onFirstFrame_ = std::move(handler); }

  // Pointer and key events that reach the view.
  bool pointer(GdkEvent* event) { return gestures_.handle(event); }
  bool key(GdkEventKey* event);

  // The window coordinates of a widget's origin.
  Offset windowOffset(GtkWidget* widget) const;

 private:
  void destroy(RNode* node);
  void setChildren(RNode* node, const std::vector<render::NodeId>& ids,
                   const std::vector<std::string>& slots);
  void applyFocus(const std::set<RNode*>& focusChanged);
  // Keys reach the core through the view: when the widget that had the keyboard focus went
  // (its page was covered or taken away), the view takes the focus.
  void keepKeys();
  void scheduleRects();
  void sendRects();
  // The mouse's back button: the core hears the back key.
  void goBack();

  GtkWidget* view_;
  Core& core_;
  Gestures gestures_;
  Tooltips tooltips_;
  std::map<render::NodeId, std::unique_ptr<RNode>> nodes_;
  RNode* root_ = nullptr;
  std::uint64_t inputsSeen_ = 0;
  std::map<std::pair<render::NodeId, std::string>, std::uint64_t> edits_;
  std::set<RNode*> tracked_;
  std::map<render::NodeId, Rect> sentRects_;
  guint rectsSource_ = 0;
  GtkGesture* backButton_ = nullptr;
  bool grabbing_ = false;
  guint keyDown_ = 0;
  std::uint64_t focusEdit_ = 0;
  std::function<void()> onFirstFrame_;
  bool firstFrameReported_ = false;
  report::Window sentWindow_;
  AppLifecycleState sentLifecycle_ = AppLifecycleState::resumed;
  bool windowSent_ = false;
};

}  // namespace ui::gtk
