/*
 * Loads the program's icon from a fixed list of files and gives it to one window, or to GTK as the
 * default for windows without their own. Both setters own the loaded reference and drop it once
 * GTK has taken its own.
 */
#include "runner/window_icons.h"

#include "ui/gtk/beside_program.h"

// Built once, on first use.
const std::vector<std::string>& programIconFiles() {
  static const std::vector<std::string> files{
      "/usr/share/icons/hicolor/256x256/apps/orvandelconnect.png",
      "/opt/orvandelconnect/data/icon.png", ui::gtk::besideProgram("data/icon.png")};
  return files;
}

GdkPixbuf* loadProgramIcon(const std::vector<std::string>& files) {
  for (const std::string& path : files) {
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) continue;
    GError* error = nullptr;
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_file(path.c_str(), &error)) return icon;
    // GdkPixbuf sets the error whenever it returns null, so reading it is valid here.
    g_warning("skelvan: не загрузилась иконка %s: %s", path.c_str(), error->message);
    g_error_free(error);
  }
  return nullptr;
}

void skelvan_set_window_icon(GtkWindow* window) {
  if (GdkPixbuf* icon = loadProgramIcon(programIconFiles())) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
}

void skelvan_set_default_icon() {
  GdkPixbuf* icon = loadProgramIcon(programIconFiles());
  if (!icon) {
    g_warning("skelvan: файл иконки не найден — в панели будет заглушка");
    return;
  }
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
}
