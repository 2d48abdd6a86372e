#pragma once

// One node of the render tree as the GTK renderer keeps it: its props and children as the
// core sent them, the GTK widget that shows it, and its part in the layout.
//
// Layout follows the core's box model: a parent hands each child constraints, the child picks
// its size, the parent places it. A node whose children sit in a node box (its host) lays
// them out in layout(); a node shown by a plain GTK widget is measured by GTK.

#include <gtk/gtk.h>

#include <list>
#include <set>
#include <string>
#include <vector>

#include "ui/gtk/constraints.h"
#include "ui/gtk/node_box.h"
#include "ui/render/input.h"
#include "ui/render/render_tree.h"

namespace ui::gtk {

class Renderer;

class RNode : public BoxDelegate {
 public:
  RNode(Renderer& renderer, const render::Node& node);
  ~RNode() override;
  RNode(const RNode&) = delete;
  RNode& operator=(const RNode&) = delete;

  // Makes the node's widgets; runs once, before the first update().
  virtual void create() = 0;
  // What the parent places.
  virtual GtkWidget* widget() const = 0;
  // What takes the keyboard focus when the core gives the node the focus.
  virtual GtkWidget* focusWidget() const { return widget(); }
  // The node box that holds the children's widgets; null when the node has no children.
  virtual GtkWidget* host() const { return nullptr; }
  // Props were set or removed; `changed` names them (every prop after create()).
  virtual void update(const std::set<std::string>& changed) { (void)changed; }
  // The child list or the slots changed.
  virtual void childrenChanged();
  // A scroll view, list or grid: its rectangle is a viewport.
  virtual bool scrolls() const { return false; }
  // Whether a widget inside that takes the keyboard focus is scrolled into view.
  virtual void followFocus(bool follow) { (void)follow; }

  // Pointer input a node handles itself (pan and zoom): drags with the primary button, a
  // double click, and wheel turns at a point of the window.
  virtual bool takesDrags() const { return false; }
  virtual void dragBy(Offset delta) { (void)delta; }
  virtual void doubleClicked() {}
  virtual bool wheel(Offset point, double steps) {
    (void)point, (void)steps;
    return false;
  }
  // A drag source: starts a drag-and-drop from the pointer event that moved the press.
  virtual bool beginDrag(GdkEvent* trigger) {
    (void)trigger;
    return false;
  }

  // The size under the constraints, kept until this node or one below it changes.
  Size measure(const Constraints& constraints);
  // Something that sizes this node changed: it and its ancestors measure again; the rest of
  // the tree keeps its sizes.
  void invalidateLayout();

  // BoxDelegate, for the host.
  Size measureContent(const Constraints& constraints) override {
    return layout(constraints, false);
  }
  void arrangeContent(Size size) override { layout(Constraints::tight(size), true); }

  // Connects a handler of a signal of `instance` with this node as its data. The handler is
  // disconnected when the node goes, before its widgets are taken apart; an instance of
  // another node (a child's scroller) may go first, and takes its handlers with it.
  void connect(gpointer instance, const char* signal, GCallback callback, bool swapped = false);

  RNode* child(std::string_view slot) const;
  std::vector<RNode*> childrenIn(std::string_view slot) const;
  bool wants(EventKind kind) const;
  bool enabled() const { return props.getBool("enabled", true); }

  Renderer& renderer;
  const render::NodeId id;
  const std::string kind;
  render::Props props;
  std::vector<RNode*> children;
  std::vector<std::string> slots;
  RNode* parent = nullptr;

 protected:
  // The node's own size; GTK's measure of widget() unless the node lays itself out.
  virtual Size sizeFor(const Constraints& constraints);
  // Lays out the children in host(): their sizes, and with `place` their rectangles. By
  // default every child gets the constraints and the node takes the largest child's size.
  virtual Size layout(const Constraints& constraints, bool place);
  // Places a child's widget in host() at `rect` (host coordinates).
  void place(RNode* child, const Rect& rect);
  void placeWidget(GtkWidget* widget, const Rect& rect);
  // Puts the children's widgets, then `extra`, into host(), in order.
  void hostChildren(const std::vector<RNode*>& nodes, const std::vector<GtkWidget*>& extra = {});
  // Keeps the widget alive for the node's lifetime; the first widget owned is widget().
  GtkWidget* own(GtkWidget* widget);
  // A node box laid out and drawn by this node, for as long as the node lives.
  GtkWidget* newBox();

 private:
  struct Memo {
    Constraints constraints;
    Size size;
  };
  std::uint64_t memoEpoch_ = 0;
  std::vector<Memo> memo_;
  std::vector<GtkWidget*> owned_;
  std::vector<GtkWidget*> boxes_;
  std::list<gpointer> connected_;  // stable addresses, nulled when an instance goes
};

}  // namespace ui::gtk
