#pragma once

// Which tray the program shows, decided once: AppIndicator (StatusNotifierItem) or
// GtkStatusIcon (XEmbed). "SKELVAN_TRAY" = "legacy" or "indicator" overrides the bus check.
bool trayUsesIndicator();
// Whether a StatusNotifierWatcher owns its name on the session bus (asked with a 2 s limit).
bool statusNotifierWatcherRuns();
