#include "ui/gtk/window_metrics.h"

#include <cstring>
#include <string>

namespace ui::gtk {

namespace {

// "de_DE.UTF-8@euro" → "de-DE"; "C" and "POSIX" give nothing.
std::string localeTag(const char* name) {
  std::string s = name ? name : "";
  s = s.substr(0, s.find_first_of(".@"));
  if (s.empty() || s == "C" || s == "POSIX") return {};
  for (char& c : s) {
    if (c == '_') c = '-';
  }
  return s;
}

}  // namespace

report::Window windowMetrics(GtkWidget* view) {
  report::Window w;
  w.size = {double(gtk_widget_get_allocated_width(view)),
            double(gtk_widget_get_allocated_height(view))};
  GtkWidget* top = gtk_widget_get_toplevel(view);
  if (w.size.width <= 1 && GTK_IS_WINDOW(top)) {
    // Not laid out yet: the size the window will open with.
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(top), &width, &height);
    w.size = {double(width), double(height)};
  }
  w.devicePixelRatio = gtk_widget_get_scale_factor(view);
  GtkSettings* settings = gtk_widget_get_settings(view);
  int dpi = 0;
  gboolean preferDark = FALSE;
  char* theme = nullptr;
  g_object_get(settings, "gtk-xft-dpi", &dpi, "gtk-application-prefer-dark-theme", &preferDark,
               "gtk-theme-name", &theme, nullptr);
  // GTK counts 96 dpi, in 1024ths, as a scale of 1.
  if (dpi > 0) w.textScale = dpi / (96.0 * 1024.0);
  w.darkPlatform = preferDark || (theme && std::strstr(theme, "-dark"));
  g_free(theme);
  const char* const* languages = g_get_language_names();
  w.locale = localeTag(languages && languages[0] ? languages[0] : nullptr);
  return w;
}

}  // namespace ui::gtk
