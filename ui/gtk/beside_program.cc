/*
 * Joins a relative path to the running executable's folder, or to the current folder if
 * /proc/self/exe can't be read.
 */
#include "ui/gtk/beside_program.h"

#include <glib.h>

namespace ui::gtk {

std::string besideProgram(const char* relative) {
  g_autofree char* program = g_file_read_link("/proc/self/exe", nullptr);
  g_autofree char* dir = g_path_get_dirname(program ? program : ".");
  g_autofree char* path = g_build_filename(dir, relative, nullptr);
  return path;
}

}  // namespace ui::gtk
