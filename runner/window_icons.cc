#include "runner/window_icons.h"

#include <optional>

namespace {

// A file under the running program's directory: found in an installation made elsewhere, and in
// the build tree, where the build puts the data beside each program.
std::optional<std::string> besideProgram(const char* relative) {
  g_autofree char* program = g_file_read_link("/proc/self/exe", nullptr);
  if (!program) return std::nullopt;
  g_autofree char* dir = g_path_get_dirname(program);
  g_autofree char* path = g_build_filename(dir, relative, nullptr);
  return std::string(path);
}

}  // namespace

const std::vector<std::string>& programIconFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> paths{"/usr/share/icons/hicolor/256x256/apps/orvandelconnect.png",
                                   "/opt/orvandelconnect/data/icon.png"};
    if (auto local = besideProgram("data/icon.png")) paths.push_back(*local);
    return paths;
  }();
  return files;
}

GdkPixbuf* loadProgramIcon(const std::vector<std::string>& files) {
  for (const std::string& path : files) {
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) continue;
    GError* error = nullptr;
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_file(path.c_str(), &error)) return icon;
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
