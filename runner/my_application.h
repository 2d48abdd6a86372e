#pragma once

// The program's GTK application: one instance per session, one main window hosting the
// core's view.

#include <gtk/gtk.h>

G_BEGIN_DECLS
G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)
G_END_DECLS

// The application "com.orvandelconnect.skelvan": one instance per session bus.
MyApplication* my_application_new();
