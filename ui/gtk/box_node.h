#pragma once

// A node shown by a node box of its own, which also holds its children.

#include "ui/gtk/rnode.h"

namespace ui::gtk {

class BoxNode : public RNode {
 public:
  using RNode::RNode;
  void create() override { box_ = own(newBox()); }
  GtkWidget* widget() const override { return box_; }
  GtkWidget* host() const override { return box_; }

 protected:
  Size sizeFor(const Constraints& c) override { return layout(c, false); }
  // Lays out the only child inside the insets; the node hugs it.
  Size layoutPadded(const Constraints& c, bool place, const EdgeInsets& insets);

  GtkWidget* box_ = nullptr;
};

// The colour the node's widget draws text and icons in, from CSS.
std::uint32_t foregroundOf(GtkWidget* widget);
// A focus ring around the node's widget when it has the keyboard focus from the keyboard.
void drawFocusRing(GtkWidget* widget, cairo_t* cr, Size size, double radius);

}  // namespace ui::gtk
