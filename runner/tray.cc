/*
 * Holds the tray state shared by the drawing code and drives the sync blinking. A new slot list is
 * stored first, then decides whether the timer runs, and is drawn last.
 */
#include "runner/tray.h"

#include <algorithm>

#include "runner/tray/skelvan_tray.h"

std::vector<TraySlot> g_tray_slots;
int g_tray_accounts = 1;
std::map<std::string, std::string> g_tray_strings;
bool g_tray_slots_from_core = false;
bool g_folder_syncing = false;
guint g_sync_timer = 0;
bool g_sync_blink = false;

namespace {

// Each tick flips the phase and redraws; the timer runs on until setSyncBlinking removes it.
gboolean sync_blink_cb(gpointer) {
  g_sync_blink = !g_sync_blink;
  refreshTrayIcons();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void setSyncBlinking(bool syncing) {
  if (syncing && !g_sync_timer) {
    g_sync_timer = g_timeout_add(600, sync_blink_cb, nullptr);
  } else if (!syncing && g_sync_timer) {
    g_source_remove(g_sync_timer);
    g_sync_timer = 0;
    // Back to the light phase, so the next sync starts with the same colour.
    g_sync_blink = false;
  }
}

void setTraySlots(std::vector<TraySlot> slots, int accounts) {
  g_tray_slots = std::move(slots);
  g_tray_accounts = accounts;
  bool syncing = std::any_of(g_tray_slots.begin(), g_tray_slots.end(),
                             [](const TraySlot& s) { return s.syncing; });
  setSyncBlinking(syncing);
  g_folder_syncing = syncing;
  refreshTrayIcons();
}

// The icons themselves are drawn by the tray backends.
void refreshTrayIcons() { skelvan_tray_refresh(); }
