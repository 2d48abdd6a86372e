#pragma once

// A GTK container whose layout and drawing a C++ delegate does: the renderer's layout nodes
// and the content areas of composite controls. Children are drawn in the order given.

#include <gtk/gtk.h>

#include <vector>

#include "ui/gtk/constraints.h"

namespace ui::gtk {

class BoxDelegate {
 public:
  virtual ~BoxDelegate() = default;
  // The size the content takes under the constraints.
  virtual Size measureContent(const Constraints& constraints) = 0;
  // Places every child for the box's size with placeInNodeBox; an unplaced child is kept out
  // of sight.
  virtual void arrangeContent(Size size) = 0;
  // The narrowest the box may be made by a GTK parent; its natural width by default.
  virtual double minimumWidth() { return measureContent({}).width; }
  virtual void drawBackground(cairo_t*, Size) {}
  // Limits the drawing of the children (rounded corners).
  virtual void clipChildren(cairo_t*, Size) {}
  virtual void drawForeground(cairo_t*, Size) {}
};

// The delegate must outlive the box or be taken away first.
GtkWidget* newNodeBox(BoxDelegate* delegate);
void setNodeBoxDelegate(GtkWidget* box, BoxDelegate* delegate);
bool isNodeBox(GtkWidget* widget);
// Adds, removes and reorders the box's children to be exactly these.
void setNodeBoxChildren(GtkWidget* box, const std::vector<GtkWidget*>& children);
// During arrangeContent: the child's rectangle inside the box.
void placeInNodeBox(GtkWidget* box, GtkWidget* child, const Rect& rect);

// The size a GTK widget takes under the constraints: its natural width, then its natural
// height for that width, each kept inside the constraints.
Size measureWidget(GtkWidget* widget, const Constraints& constraints);

}  // namespace ui::gtk
