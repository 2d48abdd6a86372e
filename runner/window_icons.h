#pragma once

// The program's icon for its windows, from the first icon file that loads.

#include <gtk/gtk.h>

#include <string>
#include <vector>

// "/usr/share/icons/hicolor/256x256/apps/orvandelconnect.png", then
// "/opt/orvandelconnect/data/icon.png", then "data/icon.png" in the running program's directory
// (a build tree, or an installation elsewhere).
const std::vector<std::string>& programIconFiles();
// The first of the files that exists and loads; a file that fails to load is logged. A new
// reference, or null.
GdkPixbuf* loadProgramIcon(const std::vector<std::string>& files);

void skelvan_set_window_icon(GtkWindow* window);
void skelvan_set_default_icon();
