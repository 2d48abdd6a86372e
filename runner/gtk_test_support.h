#pragma once

// For the program's tests: turning the GTK main loop, and finding the menu it shows.

#include <gtk/gtk.h>

// Runs the main loop until done() or the deadline.
template <typename F>
bool pumpUntil(F done, int ms = 5000) {
  gint64 deadline = g_get_monotonic_time() + gint64(ms) * 1000;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  return done();
}

// The popped-up menu on screen, if one is.
inline GtkWidget* shownMenu() {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) found = child;
  }
  g_list_free(toplevels);
  return found;
}
