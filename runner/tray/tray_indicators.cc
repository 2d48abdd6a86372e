/*
 * Keeps the AppIndicator objects in step with the slots and feeds them pictures, texts and menus.
 * Indicators are stored under icon kind and client id, so they survive a new slot list;
 * indicatorsUpkeep moves, drops and creates them. applyIndicator then passes on each look, but
 * builds a new menu only when its signature changes. The library must have been loaded before,
 * since the required functions are called without a check.
 */
#include "runner/tray/tray_indicators.h"

#include <glib/gstdio.h>

#include <map>

#include "runner/module_state.h"
#include "runner/tray.h"
#include "runner/tray/appindicator_lib.h"
#include "runner/tray/tray_icon_drawing.h"
#include "runner/tray/tray_look.h"
#include "runner/tray/tray_menu.h"

namespace {

std::map<std::string, GObject*> g_indicators;
// An entry has to go together with its indicator: a new object at the same address would otherwise
// inherit the old signature and get no menu.
std::map<GObject*, std::string> g_indicator_menu_sig;

// An empty client id gives just "vpn:" or "cloud:", the placeholder's keys.
std::string keyOf(const std::string& clientId, bool folder) {
  return (folder ? "cloud:" : "vpn:") + clientId;
}

bool keyInSlots(const std::string& key) {
  for (const TraySlot& slot : g_tray_slots)
    if (key == keyOf(slot.clientId, false) || key == keyOf(slot.clientId, true)) return true;
  return false;
}

// Covers what the menu's texts and states depend on, for example "Work — VPN
// выключен|000disconnected|2". The client id is not in it.
std::string menuSignature(const TraySlot& slot, const std::string& tooltip) {
  return tooltip + "|" + (slot.fsRunning ? "1" : "0") + (slot.fsRemote ? "1" : "0") +
         (slot.vpnOwner ? "1" : "0") + g_vpn_status + "|" + std::to_string(trayAccountCount());
}

}  // namespace

std::string indicatorId(const std::string& clientId, bool folder) {
  std::string id = std::string("orvandelconnect-") + (folder ? "folder-" : "vpn-") + clientId;
  for (char& c : id)
    if (c != '-' && !g_ascii_isalnum(c)) c = '_';
  return id;
}

std::string trayIconCacheDir() {
  return std::string(g_get_user_runtime_dir()) + "/orvandelconnect-tray";
}

void indicatorsUpkeep() {
  if (!g_tray_slots.empty() && !g_tray_slots.front().clientId.empty()) {
    for (const char* prefix : {"vpn:", "cloud:"}) {
      auto placeholder = g_indicators.find(prefix);
      std::string key = prefix + g_tray_slots.front().clientId;
      // If the slot already has an indicator, the placeholder stays under its old key and the loop
      // below drops it.
      if (placeholder == g_indicators.end() || g_indicators.count(key)) continue;
      // The old menu's items carry the empty client id, which the signature can't reveal, so
      // forgetting it forces a new menu.
      g_indicator_menu_sig.erase(placeholder->second);
      g_indicators[key] = placeholder->second;
      g_indicators.erase(placeholder);
    }
  }
  for (auto it = g_indicators.begin(); it != g_indicators.end();) {
    if (keyInSlots(it->first)) {
      ++it;
      continue;
    }
    // Passive takes the icon off the panel before our reference is released.
    appind::api().setStatus(it->second, appind::kStatusPassive);
    g_indicator_menu_sig.erase(it->second);
    g_object_unref(it->second);
    // erase returns the next entry; the old iterator is no longer valid.
    it = g_indicators.erase(it);
  }
  for (const TraySlot& slot : g_tray_slots) {
    indicatorFor(slot.clientId, false);
    indicatorFor(slot.clientId, true);
  }
}

GObject* indicatorFor(const std::string& clientId, bool folder) {
  std::string key = keyOf(clientId, folder);
  if (auto it = g_indicators.find(key); it != g_indicators.end()) return it->second;
  const appind::Api& api = appind::api();
  GObject* indicator = api.indicatorNew(indicatorId(clientId, folder).c_str(), "orvandelconnect",
                                        appind::kCategoryApplicationStatus);
  // A failure isn't stored, so the next refresh tries again.
  if (!indicator) return nullptr;
  if (api.setTitle) api.setTitle(indicator, "Orvandel Connect");
  g_indicators[key] = indicator;
  return indicator;
}

void applyIndicator(GObject* indicator, const TraySlot& slot, bool folder, GdkPixbuf* picture,
                    const TrayIconLook& look) {
  if (!indicator) return;
  const appind::Api& api = appind::api();
  std::string dir = trayIconCacheDir();
  // Succeeds when the folder already exists, and recreates it if it has been removed.
  g_mkdir_with_parents(dir.c_str(), 0700);
  std::string path =
      dir + "/" + trayIconFileName(folder, look.badge, look.color.r, look.color.g, look.color.b);
  // Named after its content, so an existing file already holds this picture.
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
    gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr);
  api.setIconFull(indicator, path.c_str(), look.tooltip.c_str());
  if (api.setTitle) api.setTitle(indicator, look.tooltip.c_str());
  api.setStatus(indicator, look.visible ? appind::kStatusActive : appind::kStatusPassive);

  std::string signature = menuSignature(slot, look.tooltip);
  std::string& stored = g_indicator_menu_sig[indicator];
  // Blinking changes the colour but not the tooltip, so the menu isn't rebuilt every 600 ms. A
  // fresh entry is empty and never equals a signature, which contains "|".
  if (stored == signature) return;
  stored = signature;
  GtkWidget* open = nullptr;
  GtkWidget* menu = buildSlotMenu(&slot, folder, look.tooltip, &open);
  // The library follows its target's parents: let go of the old menu's item before that menu
  // goes, or it walks the parents of a menu being finalised.
  if (api.setSecondaryActivateTarget) api.setSecondaryActivateTarget(indicator, nullptr);
  api.setMenu(indicator, GTK_MENU(menu));
  // The new target is an item of the new menu, so it is set after that menu.
  if (api.setSecondaryActivateTarget && open) api.setSecondaryActivateTarget(indicator, open);
}
