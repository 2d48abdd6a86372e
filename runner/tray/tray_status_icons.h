#pragma once

// The XEmbed tray: two GtkStatusIcons per slot, a menu on a single click, the window on a
// double click.

#include <gtk/gtk.h>

#include <string>

// Drops every icon (and a click waiting on one), then makes two icons for each current slot.
void statusIconsRebuild();
void statusIconApply(size_t slotIndex, bool folder, GdkPixbuf* picture, const std::string& tooltip,
                     bool visible);
// The icon shown for a slot, or null; for tests, which click it.
GtkStatusIcon* statusIconOf(size_t slotIndex, bool folder);
