#pragma once

// The tray's slot model: one entry per account slot, with the state its icons show.

#include <glib.h>

#include <map>
#include <string>
#include <vector>

struct TraySlot {
  int n = 1;
  std::string clientId;
  std::string label;
  bool vpnOwner = false;
  bool fsRunning = false;
  bool fsRemote = false;
  bool syncing = false;
};

extern std::vector<TraySlot> g_tray_slots;
extern int g_tray_accounts;
extern std::map<std::string, std::string> g_tray_strings;
extern bool g_tray_slots_from_core;  // latched by the first non-empty slot list of the core
extern bool g_folder_syncing;
extern guint g_sync_timer;  // the 600 ms blink timer, 0 when none runs
extern bool g_sync_blink;

// Takes over the slots and the account count; blinks while some slot syncs.
void setTraySlots(std::vector<TraySlot> slots, int accounts);
// Starts the blink timer when syncing and none runs; stops it when not syncing.
void setSyncBlinking(bool syncing);
void refreshTrayIcons();
