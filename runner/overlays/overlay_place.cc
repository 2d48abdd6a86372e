/*
 * Finds, applies and stores the screen position of a button. placeButton tries the position saved
 * under the button's posId, takes it only if it overlaps a monitor, and otherwise uses the default
 * column in the primary work area. saveButtonPlace writes the current position back under the same
 * id, so reader and writer must agree on the file, the group and the _x and _y suffixes.
 */
#include "runner/overlays/overlay_place.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include "runner/overlays/overlay_button.h"

namespace {

// Side of a button's square in pixels, used for both the column and the overlap test.
constexpr int kSize = 52;

// Frees the key file on every return path.
struct KeyFile {
  GKeyFile* file = g_key_file_new();
  ~KeyFile() { g_key_file_free(file); }
};

GdkMonitor* primaryMonitor(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

// True only if both coordinates were read as integers; a missing key or other text sets an error.
// x and y may be overwritten even on failure, so use them only after true.
bool savedPlace(const std::string& id, int& x, int& y) {
  KeyFile kf;
  if (!g_key_file_load_from_file(kf.file, posFile().c_str(), G_KEY_FILE_NONE, nullptr))
    return false;
  GError* ex = nullptr;
  GError* ey = nullptr;
  x = g_key_file_get_integer(kf.file, "pos", (id + "_x").c_str(), &ex);
  y = g_key_file_get_integer(kf.file, "pos", (id + "_y").c_str(), &ey);
  bool ok = !ex && !ey;
  g_clear_error(&ex);
  g_clear_error(&ey);
  return ok;
}

}  // namespace

// Offsets count up from the bottom of the work area, and an unlisted kind keeps -600. In a 1920 by
// 1040 area at the origin, voice with stackIndex 1 lands at x = 1844, y = 1040 - 420 - 62 = 558.
std::pair<int, int> defaultPlace(const std::string& kind, int stackIndex, const Rect& wa) {
  static const std::pair<const char*, int> kOffsets[] = {
      {"launcher", -60}, {"vpn", -120},   {"remote", -180}, {"screenshot", -240}, {"record", -300},
      {"notes", -360},   {"voice", -420}, {"photo", -480},  {"textnote", -540}};
  int offset = -600;
  for (const auto& [k, o] : kOffsets)
    if (kind == k) offset = o;
  return {wa.x + wa.width - kSize - 24, wa.y + wa.height + offset - 62 * stackIndex};
}

bool placeIsValid(int x, int y, const std::vector<Rect>& monitors) {
  // The comparisons are strict, so touching an edge is no overlap: on a monitor from 0 to 1920, x
  // = 1919 passes and 1920 does not.
  for (const Rect& m : monitors)
    if (m.x < x + kSize && x < m.x + m.width && m.y < y + kSize && y < m.y + m.height) return true;
  return false;
}

std::string posFile() {
  return std::string(g_get_user_config_dir()) + "/orvandelconnect/overlay-pos.ini";
}

std::string posId(const Btn& btn) { return btn.kind + "_" + btn.clientId; }

bool primaryWorkArea(Rect& out) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? primaryMonitor(display) : nullptr;
  if (!monitor) return false;
  GdkRectangle r;
  gdk_monitor_get_workarea(monitor, &r);
  out = {r.x, r.y, r.width, r.height};
  return true;
}

void placeButton(Btn& btn, int stackIndex) {
  GdkDisplay* display = gdk_display_get_default();
  int x = 0;
  int y = 0;
  if (display && savedPlace(posId(btn), x, y)) {
    std::vector<Rect> monitors;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkRectangle g;
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
      monitors.push_back({g.x, g.y, g.width, g.height});
    }
    // Tested against full geometry, not the work area, so a button dragged over a panel keeps its
    // place.
    if (placeIsValid(x, y, monitors)) {
      gtk_window_move(GTK_WINDOW(btn.window), x, y);
      return;
    }
  }
  Rect wa;
  if (!primaryWorkArea(wa)) return;
  auto [dx, dy] = defaultPlace(btn.kind, stackIndex, wa);
  gtk_window_move(GTK_WINDOW(btn.window), dx, dy);
}

void saveButtonPlace(const Btn& btn) {
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(btn.window), &x, &y);
  const std::string path = posFile();
  KeyFile kf;
  GError* error = nullptr;
  // The old contents are loaded first because the whole file is written back, with the other
  // buttons' keys in it.
  if (!g_key_file_load_from_file(kf.file, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, &error)) {
    // Only a missing file starts afresh: rewriting an unreadable one would lose every other
    // button's place.
    bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
    g_clear_error(&error);
    if (!missing) return;
  }
  const std::string id = posId(btn);
  g_key_file_set_integer(kf.file, "pos", (id + "_x").c_str(), x);
  g_key_file_set_integer(kf.file, "pos", (id + "_y").c_str(), y);
  gchar* dir = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  g_key_file_save_to_file(kf.file, path.c_str(), nullptr);
}
