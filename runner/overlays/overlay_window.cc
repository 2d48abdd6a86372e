/*
 * Builds the top-level window of a button and ties it to its Btn. The window is configured first,
 * then connected to the draw and pointer handlers, shown, cut to a disc and placed, in that order.
 * The Btn goes to the caller, who must keep it for as long as the window can emit signals.
 */
#include "runner/overlays/overlay_window.h"

#include "runner/overlays/overlay_draw.h"
#include "runner/overlays/overlay_place.h"
#include "runner/overlays/overlay_pointer.h"

namespace {

// Outside the disc the window is neither drawn nor clickable, also without compositing.
void shapeAsDisc(GtkWidget* window, int size) {
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  // There is no GdkWindow until the widget is realized, and so nothing to shape.
  if (!gdkWindow) return;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, size, size);
  cairo_t* cr = cairo_create(mask);
  // For a size of 48 this is a circle of radius 24 around (24, 24), touching all four edges.
  cairo_arc(cr, size / 2.0, size / 2.0, size / 2.0, 0, 2 * G_PI);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
  gdk_window_shape_combine_region(gdkWindow, region, 0, 0);
  cairo_region_destroy(region);
  cairo_surface_destroy(mask);
}

}  // namespace

std::unique_ptr<Btn> createButton(const std::string& kind, const std::string& clientId,
                                  int stackIndex) {
  auto btn = std::make_unique<Btn>();
  btn->kind = kind;
  btn->clientId = clientId;
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  btn->window = w;
  GtkWindow* win = GTK_WINDOW(w);
  gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DOCK);
  gtk_window_set_decorated(win, FALSE);
  gtk_window_set_resizable(win, FALSE);
  gtk_window_set_keep_above(win, TRUE);
  gtk_window_set_skip_taskbar_hint(win, TRUE);
  gtk_window_set_skip_pager_hint(win, TRUE);
  gtk_window_set_accept_focus(win, FALSE);
  gtk_window_set_focus_on_map(win, FALSE);
  gtk_window_stick(win);
  gtk_widget_set_app_paintable(w, TRUE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w)))
    gtk_widget_set_visual(w, rgba);
  gtk_widget_set_size_request(w, btn->size, btn->size);
  gtk_widget_add_events(w,
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  // The address survives moving the unique_ptr into a list, so the handlers can keep it as their
  // data.
  Btn* raw = btn.get();
  g_signal_connect(w, "draw", G_CALLBACK(on_draw), raw);
  g_signal_connect(w, "button-press-event", G_CALLBACK(on_button_press), raw);
  g_signal_connect(w, "button-release-event", G_CALLBACK(on_button_release), raw);
  g_signal_connect(w, "motion-notify-event", G_CALLBACK(on_motion), raw);
  // Showing the window also realizes it, which shapeAsDisc needs: called earlier, it would return
  // without setting a shape.
  gtk_widget_show_all(w);
  shapeAsDisc(w, btn->size);
  placeButton(*btn, stackIndex);
  return btn;
}

void redraw(Btn& btn) {
  if (btn.window) gtk_widget_queue_draw(btn.window);
}
