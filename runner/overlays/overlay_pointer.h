#pragma once

// Pointer handling of the overlay buttons: click, delayed screenshot click, double press,
// long press, drag and the right button.

#include <gtk/gtk.h>

struct Btn;

struct OverlayTimings {
  guint longPressMs = 600;
  guint screenshotClickDelayMs = 260;
};
// Tests shorten these.
OverlayTimings& overlayTimings();

gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer btn);
gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer btn);
gboolean on_button_release(GtkWidget* widget, GdkEventButton* event, gpointer btn);
void doClick(Btn& btn);
