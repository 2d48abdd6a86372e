#pragma once

// The tooltips of the view's widgets, shown by the view. GTK's own search for the widget under
// the pointer takes the first of overlapping siblings that holds the point: under a stack's
// later child, a pushed page or a dialog it finds a widget that is not the one on top, and no
// tooltip shows. The view picks the widget drawn on top itself.

#include <gtk/gtk.h>

#include <map>
#include <string>

namespace ui::gtk {

class Tooltips {
 public:
  explicit Tooltips(GtkWidget* view);
  ~Tooltips();
  Tooltips(const Tooltips&) = delete;
  Tooltips& operator=(const Tooltips&) = delete;

  // The widget's tooltip; an empty text takes it away.
  void set(GtkWidget* widget, const std::string& text);

 private:
  static gboolean query(GtkWidget* view, int x, int y, gboolean keyboard, GtkTooltip* tooltip,
                        gpointer self);

  GtkWidget* view_;
  gulong handler_ = 0;
  std::map<GtkWidget*, std::string> tips_;
};

}  // namespace ui::gtk
