/*
 * Chooses the tray backend on first use and keeps that answer for the life of the process. A later
 * change of the environment or the bus has no effect.
 */
#include "runner/tray/tray_backend.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>

#include "runner/tray/appindicator_lib.h"

namespace {

// Any other value of the variable counts as unset. Even a forced "indicator" falls back to
// GtkStatusIcon when the library can't be loaded.
bool decide() {
  const char* choice = std::getenv("SKELVAN_TRAY");
  bool indicator;
  if (choice && std::strcmp(choice, "legacy") == 0)
    indicator = false;
  else if (choice && std::strcmp(choice, "indicator") == 0)
    indicator = appind::load();
  else
    indicator = statusNotifierWatcherRuns() && appind::load();
  g_message("tray: %s", indicator ? "AppIndicator (StatusNotifierItem)" : "GtkStatusIcon (XEmbed)");
  return indicator;
}

}  // namespace

bool trayUsesIndicator() {
  static int decided = -1;  // -1 not yet, 0 GtkStatusIcon, 1 AppIndicator
  if (decided < 0) decided = decide() ? 1 : 0;
  return decided == 1;
}

bool statusNotifierWatcherRuns() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  // Stays FALSE when the call fails or times out.
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}
