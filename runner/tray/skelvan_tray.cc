/*
 * Brings the icons on the panel in line with the slot list. A refresh replaces the icons if the
 * client ids changed, then draws two pictures per slot and hands them to the backend in use.
 */
#include "runner/tray/skelvan_tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <vector>

#include "runner/module_state.h"
#include "runner/tray.h"
#include "runner/tray/tray_backend.h"
#include "runner/tray/tray_icon_drawing.h"
#include "runner/tray/tray_indicators.h"
#include "runner/tray/tray_look.h"
#include "runner/tray/tray_status_icons.h"

namespace {

std::vector<std::string> g_shown_ids;
bool g_shown_once = false;

// Compares ids by position, so a mere change of order counts as a change too.
bool slotsChanged() {
  if (!g_shown_once || g_shown_ids.size() != g_tray_slots.size()) return true;
  for (size_t i = 0; i < g_tray_slots.size(); ++i)
    if (g_shown_ids[i] != g_tray_slots[i].clientId) return true;
  return false;
}

void replaceIcons() {
  g_shown_once = true;
  g_shown_ids.clear();
  for (const TraySlot& slot : g_tray_slots) g_shown_ids.push_back(slot.clientId);
  if (trayUsesIndicator())
    indicatorsUpkeep();
  else
    statusIconsRebuild();
}

void show(size_t index, const TraySlot& slot, bool folder, const TrayIconLook& look) {
  GdkPixbuf* picture = drawIcon(look.color.r, look.color.g, look.color.b, folder, look.badge);
  if (trayUsesIndicator())
    applyIndicator(indicatorFor(slot.clientId, folder), slot, folder, picture, look);
  else
    statusIconApply(index, folder, picture, look.tooltip, look.visible);
  // The picture belongs to this function and is released once the backend call returns.
  g_object_unref(picture);
}

}  // namespace

void skelvan_tray_refresh() {
  if (slotsChanged()) replaceIcons();
  // Has to happen before the looks are computed, because the tunnel's colour and text depend on
  // vpnOwner.
  if (g_tray_slots.size() == 1 && !g_vpn_owned_by_other && g_vpn_status != "disconnected")
    g_tray_slots.front().vpnOwner = true;
  for (size_t i = 0; i < g_tray_slots.size(); ++i) {
    const TraySlot& slot = g_tray_slots[i];
    show(i, slot, false, vpnIconLook(slot));
    show(i, slot, true, folderIconLook(slot));
  }
}
