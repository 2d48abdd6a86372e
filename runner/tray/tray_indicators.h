#pragma once

// The StatusNotifierItem tray: one indicator per icon of each slot, kept across slot lists by
// client id, with pictures from a cache of PNG files.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib-object.h>

#include <string>

struct TraySlot;
struct TrayIconLook;

// Hands the placeholder's entries to the first real slot, drops those of vanished slots and
// creates the missing ones.
void indicatorsUpkeep();
// The indicator of a slot's icon, created on first use; none when creation failed.
GObject* indicatorFor(const std::string& clientId, bool folder);
void applyIndicator(GObject* indicator, const TraySlot& slot, bool folder, GdkPixbuf* picture,
                    const TrayIconLook& look);
// The indicator's id: "orvandelconnect-vpn-<id>" or "...-folder-<id>", only [-A-Za-z0-9].
std::string indicatorId(const std::string& clientId, bool folder);
// The cache folder of icon files, "orvandelconnect-tray" in the user's runtime directory.
std::string trayIconCacheDir();
