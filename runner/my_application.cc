/*
 * Runs the program as a GTK application with one window. The command line is split first: the
 * replace option becomes an application flag and the rest is stored, then the application
 * registers and activates. The first activation builds the window and the core's view, which gets
 * the stored arguments; later ones bring that window back. A new window stays unshown until the
 * view emits "first-frame", when first_frame_cb shows it, minimizes it or leaves it hidden.
 */
#include "runner/my_application.h"

#include <cstring>
#include <string>
#include <vector>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "app/core_entry.h"
#include "runner/main_window.h"
#include "runner/plugins.h"
#include "runner/vpn_channel.h"
#include "runner/window_icons.h"
#include "ui/gtk/view_widget.h"

namespace {
constexpr const char* kApplicationId = "com.orvandelconnect.skelvan";
constexpr const char* kTitle = "Orvandel Connect";
constexpr const char* kReplaceOption = "--gapplication-replace";
}  // namespace

struct _MyApplication {
  GtkApplication parent_instance;
  char** arguments;  // the command line after the program name
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

static void first_frame_cb(MyApplication*, SkelvanView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // For a view outside any window, gtk_widget_get_toplevel returns the topmost ancestor, possibly
  // the view itself, hence this test.
  if (!gtk_widget_is_toplevel(top)) return;
  if (GTK_IS_WINDOW(top) && skelvan_is_launch_minimized()) {
    const char* display = gdk_display_get_name(gtk_widget_get_display(top));
    if (display && std::strstr(display, "wayland")) {
      gtk_widget_hide(top);
      g_debug("launch-minimized: окно оставлено скрытым в Wayland до активации из tray");
    } else {
      // Asked for before the window is shown, so that it starts minimized instead of appearing
      // first.
      gtk_window_iconify(GTK_WINDOW(top));
      gtk_widget_show(top);
    }
  } else {
    gtk_widget_show(top);
  }
  if (GTK_IS_WINDOW(top)) skelvan_set_window_icon(GTK_WINDOW(top));
}

// A plain title only on X11 under a window manager other than GNOME Shell.
static bool useHeaderBar(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_window_get_screen(window);
  if (GDK_IS_X11_SCREEN(screen)) {
    return g_strcmp0(gdk_x11_screen_get_window_manager_name(screen), "GNOME Shell") == 0;
  }
#endif
  (void)window;
  return true;
}

static void my_application_activate(GApplication* application) {
  auto* self = MY_APPLICATION(application);
  // A window made for the application stays in this list even while hidden, so an empty list means
  // the first activation. The list starts with the most recently focused window.
  if (GList* windows = gtk_application_get_windows(GTK_APPLICATION(application))) {
    GtkWindow* window = GTK_WINDOW(windows->data);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_deiconify(window);
    gtk_window_present(window);
    return;
  }
  skelvan_set_default_icon();
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));
  if (useHeaderBar(window)) {
    GtkHeaderBar* bar = GTK_HEADER_BAR(gtk_header_bar_new());
    gtk_widget_show(GTK_WIDGET(bar));
    gtk_header_bar_set_title(bar, kTitle);
    gtk_header_bar_set_show_close_button(bar, TRUE);
    gtk_window_set_titlebar(window, GTK_WIDGET(bar));
  } else {
    gtk_window_set_title(window, kTitle);
  }
  gtk_window_set_default_size(window, 1280, 720);

  SkelvanProject project;
  project.entry = app::coreMain;
  // Accepts a null list, and otherwise stops at its terminating null.
  for (char** arg = self->arguments; arg && *arg; ++arg) project.arguments.emplace_back(*arg);
  SkelvanView* view = skelvan_view_new(project);
  GdkRGBA background;
  gdk_rgba_parse(&background, "#000000");
  skelvan_view_set_background_color(view, &background);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // The swapped connection passes self first and the view second, as first_frame_cb expects them.
  g_signal_connect_swapped(view, "first-frame", G_CALLBACK(first_frame_cb), self);
  registerPlugins(skelvan_view_get_plugin_registry(view));
  skelvan_vpn_channel_register(skelvan_view_get_messenger(view), window);
  // The window is shown only on the first frame, so realizing is forced here; it realizes the
  // parent window too.
  gtk_widget_realize(GTK_WIDGET(view));
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments,
                                                  int* exit_status) {
  auto* self = MY_APPLICATION(application);
  g_strfreev(self->arguments);
  // A self-restart starts the new instance with the replace option: it takes the session's
  // name from the instance that is about to end, instead of handing over to it.
  GPtrArray* kept = g_ptr_array_new();
  for (char** arg = *arguments + 1; *arg; ++arg) {
    if (std::strcmp(*arg, kReplaceOption) == 0) {
      // Must happen before g_application_register, which claims the name. The option itself is not
      // kept: "--gapplication-replace x" stores only "x".
      g_application_set_flags(application,
                              static_cast<GApplicationFlags>(g_application_get_flags(application) |
                                                             G_APPLICATION_REPLACE));
    } else {
      g_ptr_array_add(kept, g_strdup(*arg));
    }
  }
  // The terminating null is what the loop in activate and g_strfreev stop at.
  g_ptr_array_add(kept, nullptr);
  self->arguments = reinterpret_cast<char**>(g_ptr_array_free(kept, FALSE));
  GError* error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    g_warning("Failed to register: %s", error->message);
    g_error_free(error);
    *exit_status = 1;
    return TRUE;
  }
  // In a second instance this activates the running one, whose handler presents its window.
  g_application_activate(application);
  *exit_status = 0;
  return TRUE;
}

static void my_application_startup(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
}

static void my_application_shutdown(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

static void my_application_dispose(GObject* object) {
  auto* self = MY_APPLICATION(object);
  // Also nulls the field, because dispose can run more than once.
  g_clear_pointer(&self->arguments, g_strfreev);
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
  G_APPLICATION_CLASS(klass)->startup = my_application_startup;
  G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

static void my_application_init(MyApplication*) {}

MyApplication* my_application_new() {
  // GTK takes the window class from the program name, so it is set before GTK starts.
  g_set_prgname(kApplicationId);
  // Allowing replacement is what lets a later instance with the replace flag take the name.
  return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", kApplicationId,
                                     "flags", G_APPLICATION_ALLOW_REPLACEMENT, nullptr));
}
