#pragma once

// The slot menus of both tray backends and the actions they send to the core.

#include <gtk/gtk.h>

#include <string>

struct TraySlot;

// A new, shown menu. A non-empty header comes first as a disabled item; openItem, when given,
// receives the "Open" item.
GtkWidget* buildSlotMenu(const TraySlot* slot, bool folder, const std::string& header,
                         GtkWidget** openItem = nullptr);
// The slot of an icon: the first with that client id, else the first slot, else none.
TraySlot* findTraySlot(const std::string& clientId);
// Sends {"clientId", "target"} on "skelvan/tray" without waiting; dropped without the channel.
void invokeTraySlot(const char* method, const std::string& clientId, const std::string& target);
// The main window, then "activateSlot" for a real slot: what a double click and "Open" do.
void openFromTray(const std::string& clientId, bool folder);
