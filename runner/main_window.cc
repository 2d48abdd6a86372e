/*
 * Closing only hides the window until g_really_quit is set; showMainWindow undoes hiding and
 * minimizing, then asks the core for a repaint.
 */
#include "runner/main_window.h"

#include "runner/module_state.h"
#include "ui/gtk/native_channels.h"

bool skelvan_is_launch_minimized() { return g_launch_minimized; }

gboolean on_window_delete(GtkWidget* window, GdkEvent*, gpointer) {
  if (g_really_quit) return FALSE;
  gtk_widget_hide(window);
  return TRUE;
}

void showMainWindow() {
  if (!g_window) return;
  gtk_widget_show(GTK_WIDGET(g_window));
  gtk_window_deiconify(g_window);
  gtk_window_present(g_window);
  if (g_tray_channel) g_tray_channel->invoke("forceRedraw");
}
