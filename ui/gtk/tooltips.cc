/*
 * Answers GTK's tooltip query for the whole view from a map of widgets to texts. A query first
 * finds a starting widget, the topmost one under the pointer or the focused one for the keyboard,
 * then climbs its parents to the nearest that has a text. The map holds bare pointers and owns no
 * widget.
 */
#include "ui/gtk/tooltips.h"

#include <vector>

namespace ui::gtk {

namespace {

// The deepest widget drawn last at the point, given in the widget's own coordinates.
GtkWidget* topmostAt(GtkWidget* widget, int x, int y) {
  // A hidden or unmapped widget drops out with its whole subtree.
  if (!gtk_widget_is_drawable(widget)) return nullptr;
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  if (x < 0 || y < 0 || x >= a.width || y >= a.height) return nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    std::vector<GtkWidget*> children;
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer list) {
          static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
        },
        &children);
    // Later children are drawn over earlier ones, so the search runs backwards: of two stacked
    // pages that both hold the point, the second is entered first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      int cx = 0, cy = 0;
      if (!gtk_widget_translate_coordinates(widget, *it, x, y, &cx, &cy)) continue;
      if (GtkWidget* hit = topmostAt(*it, cx, cy)) return hit;
    }
  }
  return widget;
}

}  // namespace

Tooltips::Tooltips(GtkWidget* view) : view_(view) {
  // Without this GTK would not send the view any query.
  gtk_widget_set_has_tooltip(view_, TRUE);
  handler_ = g_signal_connect(view_, "query-tooltip", G_CALLBACK(&Tooltips::query), this);
}

// The view must still be alive here.
Tooltips::~Tooltips() { g_signal_handler_disconnect(view_, handler_); }

void Tooltips::set(GtkWidget* widget, const std::string& text) {
  if (text.empty()) {
    tips_.erase(widget);
  } else {
    tips_[widget] = text;
  }
}

gboolean Tooltips::query(GtkWidget* view, int x, int y, gboolean keyboard, GtkTooltip* tooltip,
                         gpointer data) {
  auto* self = static_cast<Tooltips*>(data);
  GtkWidget* top = gtk_widget_get_toplevel(view);
  // A keyboard query has no pointer position to go by, so the focused widget is taken.
  GtkWidget* at = !keyboard            ? topmostAt(view, x, y)
                  : GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top))
                                       : nullptr;
  // The hit is often an inner part, such as a button's label, while the text belongs to the button
  // around it.
  for (; at && at != view; at = gtk_widget_get_parent(at)) {
    auto it = self->tips_.find(at);
    if (it == self->tips_.end()) continue;
    gtk_tooltip_set_text(tooltip, it->second.c_str());
    // Asked again once the pointer leaves the widget.
    GdkRectangle area{0, 0, gtk_widget_get_allocated_width(at),
                      gtk_widget_get_allocated_height(at)};
    gtk_widget_translate_coordinates(at, view, 0, 0, &area.x, &area.y);
    gtk_tooltip_set_tip_area(tooltip, &area);
    return TRUE;
  }
  return FALSE;
}

}  // namespace ui::gtk
