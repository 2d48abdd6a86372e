#pragma once

// For tests of GTK code in the test's own process: what GLib and GTK warned of, which a clean
// run leaves empty. Installed once, before gtk_init.

#include <glib.h>

#include <string>

namespace ui::gtk {

// The warnings and criticals logged since the last clear, one a line.
inline std::string& glibComplaints() {
  static std::string complaints;
  return complaints;
}

inline void recordGlibComplaints() {
  g_log_set_writer_func(
      [](GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
        if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) {
          for (gsize i = 0; i < count; ++i) {
            if (std::string(fields[i].key) == "MESSAGE") {
              glibComplaints() += std::string(static_cast<const char*>(fields[i].value)) + "\n";
            }
          }
        }
        return g_log_writer_default(level, fields, count, data);
      },
      nullptr, nullptr);
}

}  // namespace ui::gtk
