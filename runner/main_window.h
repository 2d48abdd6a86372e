#pragma once

// What the program does with its main window besides making it.

#include <gtk/gtk.h>

bool skelvan_is_launch_minimized();
// The main window's "delete-event": hides it unless the tray's quit item was used.
gboolean on_window_delete(GtkWidget* window, GdkEvent* event, gpointer data);
// Shows the main window again and asks the core to repaint.
void showMainWindow();
