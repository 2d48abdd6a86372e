// Drag and drop of files: drop regions take URIs dropped from other programs, drag sources
// give theirs to them.

#include <set>
#include <utility>

#include "ui/gtk/box_node.h"
#include "ui/gtk/kinds.h"
#include "ui/gtk/renderer.h"

namespace ui::gtk {

namespace {

// Turns GTK's drag signals into events for the core, and the core's props into drags. The drop
// side hooks its own box: motion gives dropEnter once and then dropOver, and a drop stores its
// point, asks for the data and reports the URIs when they arrive. The source side hooks the
// renderer's one view instead, so its handlers check dragging_ to act only for the node whose drag
// is running. A drag starts at once, or, when deferred, after the core has changed the "ready"
// prop while the button is still held.
class DropRegion final : public BoxNode {
 public:
  using BoxNode::BoxNode;
  void create() override {
    BoxNode::create();
    // No default behaviour is asked for, so the handlers below must themselves answer the status,
    // request the data and finish the drop.
    gtk_drag_dest_set(box_, GtkDestDefaults(0), nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(box_);
    connect(box_, "drag-motion",
            G_CALLBACK(+[](GtkWidget* w, GdkDragContext* context, int x, int y, guint time,
                           gpointer self) -> gboolean {
              // Only lists of URIs are taken, always as copies; anything else is refused
              // without a notice.
              if (gtk_drag_dest_find_target(w, context, nullptr) == GDK_NONE) {
                gdk_drag_status(context, GdkDragAction(0), time);
                return FALSE;
              }
              auto* node = static_cast<DropRegion*>(self);
              // inside_ separates the first motion from later ones. It is set only after the send,
              // so the first accepted motion is dropEnter and the next ones are dropOver until a
              // leave or a drop clears it.
              node->send(node->inside_ ? EventKind::dropOver : EventKind::dropEnter, {}, x, y);
              node->inside_ = true;
              gdk_drag_status(context, GDK_ACTION_COPY, time);
              return TRUE;
            }));
    // GTK also emits drag-leave just before drag-drop, so a core that wants both events gets
    // dropLeave before drop.
    connect(box_, "drag-leave", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, guint, gpointer self) {
              auto* node = static_cast<DropRegion*>(self);
              if (node->inside_) node->send(EventKind::dropLeave, {}, 0, 0);
              node->inside_ = false;
            }));
    connect(box_, "drag-drop",
            G_CALLBACK(+[](GtkWidget* w, GdkDragContext* context, int x, int y, guint time,
                           gpointer self) -> gboolean {
              auto* node = static_cast<DropRegion*>(self);
              // The data arrives later in drag-data-received, whose own coordinates are ignored
              // there, so the point is kept from here.
              node->dropAt_.x = x;
              node->dropAt_.y = y;
              GdkAtom target = gtk_drag_dest_find_target(w, context, nullptr);
              if (target == GDK_NONE) return FALSE;
              // This only requests the data. Returning TRUE accepts the drop, which stays open
              // until gtk_drag_finish is called in the next handler.
              gtk_drag_get_data(w, context, target, time);
              return TRUE;
            }));
    connect(box_, "drag-data-received",
            G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, int, int, GtkSelectionData* data,
                           guint, guint time, gpointer self) {
              auto* node = static_cast<DropRegion*>(self);
              List uris;
              // The call gives null when the data holds no URIs. Otherwise the list is ours to
              // free, and its strings are copied out first.
              if (char** list = gtk_selection_data_get_uris(data)) {
                for (char** u = list; *u; ++u) uris.push_back(std::string(*u));
                g_strfreev(list);
              }
              node->inside_ = false;
              node->send(EventKind::drop, Value(uris), node->dropAt_.x, node->dropAt_.y);
              // An empty list still sends a drop event but is reported to the source as a failure.
              // The FALSE means the source is never asked to delete its data.
              gtk_drag_finish(context, !uris.empty(), FALSE, time);
            }));
  }

 private:
  // Takes a point relative to the box and reports it relative to the window. With the box at (40,
  // 100), a drop at (5, 6) is sent as (45, 106). Events the core did not ask for are skipped
  // before the offset is computed.
  void send(EventKind kind, Value value, double x, double y) {
    if (!wants(kind)) return;
    Offset origin = renderer.windowOffset(box_);
    renderer.send(*this, kind, std::move(value), {origin.x + x, origin.y + y});
  }
  bool inside_ = false;
  Offset dropAt_;
};

class DragSource final : public BoxNode {
 public:
  using BoxNode::BoxNode;
  void create() override {
    BoxNode::create();
    GtkWidget* view = renderer.view();
    // The URIs are read from the props when the receiver asks for them, not when the drag starts.
    // Entries that are not strings are left out.
    connect(view, "drag-data-get",
            G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                           gpointer self) {
              auto* node = static_cast<DragSource*>(self);
              if (!node->dragging_) return;
              std::vector<std::string> uris;
              if (const Value* list = node->props.find("uris"); list && list->isList()) {
                for (const Value& u : list->asList()) {
                  if (u.isString()) uris.push_back(u.asString());
                }
              }
              // GTK wants a null-terminated array of pointers. They point into the strings of
              // uris, so uris must be complete before this loop and outlive the call.
              std::vector<char*> raw;
              for (auto& u : uris) raw.push_back(u.data());
              raw.push_back(nullptr);
              gtk_selection_data_set_uris(data, raw.data());
            }));
    connect(view, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer self) {
              auto* node = static_cast<DragSource*>(self);
              if (!node->dragging_) return;
              node->dragging_ = false;
              // Accepted needs both an action chosen by the target and a drop that succeeded; a
              // cancelled drag gives false.
              bool accepted = gdk_drag_context_get_selected_action(context) != 0 &&
                              gdk_drag_drop_succeeded(context);
              if (node->wants(EventKind::dragEnded))
                node->renderer.send(*node, EventKind::dragEnded, Value(accepted));
            }));
  }
  ~DragSource() override { dropRequest(); }

  // A deferred drag returns true although nothing is being dragged yet. It may never start, if the
  // button is released first or no URIs come.
  bool beginDrag(GdkEvent* trigger) override {
    if (!props.getBool("deferred")) return start(trigger);
    // The core finds the URIs first; the drag starts when it answers (update below).
    dropRequest();
    // The event is copied because it is needed after this call returns. The current "ready" value
    // is stored with it, so that update can tell an answer from an unrelated change of props.
    requested_ = gdk_event_copy(trigger);
    requestedReady_ = props.getInt("ready");
    renderer.send(*this, EventKind::dragStarted, Value("requested"));
    return true;
  }

  void update(const std::set<std::string>& changed) override {
    BoxNode::update(changed);
    if (!requested_ || !changed.count("ready") || props.getInt("ready") == requestedReady_) return;
    // The request is taken out before starting, so one answer starts at most one drag. The copied
    // event is freed whether or not the drag starts.
    GdkEvent* trigger = std::exchange(requested_, nullptr);
    if (buttonHeld(trigger) && hasUris()) start(trigger);
    gdk_event_free(trigger);
  }

 private:
  // Used by both the immediate and the deferred path. It does not take ownership of trigger, which
  // the caller frees or keeps.
  bool start(GdkEvent* trigger) {
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    // "move" offers copying as well, so targets that only copy can still accept.
    GdkDragAction action = props.getString("operation") == "move"
                               ? GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE)
                               : GDK_ACTION_COPY;
    // Button 1 must match the one buttonHeld tests. The coordinates of -1 let GTK take the start
    // point from the event.
    GdkDragContext* context =
        gtk_drag_begin_with_coordinates(renderer.view(), targets, action, 1, trigger, -1, -1);
    gtk_target_list_unref(targets);
    dragging_ = context != nullptr;
    if (dragging_ && wants(EventKind::dragStarted)) renderer.send(*this, EventKind::dragStarted);
    return dragging_;
  }

  bool hasUris() const {
    const Value* list = props.find("uris");
    return list && list->isList() && !list->asList().empty();
  }

  // Asks for the device's state now, not the state stored in the event, since the button may have
  // been released while the core was looking for the URIs.
  static bool buttonHeld(GdkEvent* trigger) {
    GdkDevice* device = gdk_event_get_device(trigger);
    GdkWindow* window = gdk_event_get_window(trigger);
    if (!device || !window) return false;
    GdkModifierType mask = GdkModifierType(0);
    gdk_device_get_state(device, window, nullptr, &mask);
    return mask & GDK_BUTTON1_MASK;
  }

  // Frees the stored event and clears the pointer, so it can be called with no request waiting, as
  // the destructor may do.
  void dropRequest() {
    if (requested_) gdk_event_free(std::exchange(requested_, nullptr));
  }

  bool dragging_ = false;
  GdkEvent* requested_ = nullptr;
  std::int64_t requestedReady_ = 0;
};

}  // namespace

// Gives null for kinds that are not handled here.
std::unique_ptr<RNode> makeDragNode(Renderer& r, const render::Node& n) {
  if (n.kind == "dropRegion") return std::make_unique<DropRegion>(r, n);
  if (n.kind == "dragSource") return std::make_unique<DragSource>(r, n);
  return nullptr;
}

}  // namespace ui::gtk
