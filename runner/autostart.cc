/*
 * Turns login startup on by writing a fixed desktop entry under the configuration directory, and
 * off by deleting it.
 */
#include "runner/autostart.h"

#include <glib.h>
#include <glib/gstdio.h>

namespace {

constexpr const char* kEntry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Orvandel Connect\n"
    "Exec=/opt/orvandelconnect/skelvan\n"
    "Icon=orvandelconnect\n"
    "Terminal=false\n"
    "X-GNOME-Autostart-enabled=true\n";

}  // namespace

void writeAutostartEntry(const std::string& configDir, bool enabled) {
  g_autofree char* dir = g_build_filename(configDir.c_str(), "autostart", nullptr);
  g_autofree char* file = g_build_filename(dir, "orvandelconnect.desktop", nullptr);
  if (!enabled) {
    // A missing file just makes this fail, which leaves the wanted state anyway.
    g_unlink(file);
    return;
  }
  g_mkdir_with_parents(dir, 0755);
  // -1 makes GLib measure the text up to its terminating zero.
  g_file_set_contents(file, kEntry, -1, nullptr);
}

void setLaunchOnBoot(bool enabled) { writeAutostartEntry(g_get_user_config_dir(), enabled); }
