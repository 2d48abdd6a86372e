/*
 * Turns a slot and the tunnel status into colour, text, badge and visibility. One function per
 * icon picks colour and text; lookOf adds what both share. The looks are computed anew on every
 * call and change no state.
 */
#include "runner/tray/tray_look.h"

#include "runner/module_state.h"
#include "runner/tray.h"
#include "runner/tray/tray_texts.h"

namespace {

struct Shown {
  TrayColor color;
  std::string text;
};

Shown vpnShown(const TraySlot& slot) {
  // The owner's icon follows the tunnel; an unknown status is shown as off.
  if (slot.vpnOwner) {
    if (g_vpn_status == "connected") return {kTrayGreen, tray_str("vpnOn", "VPN подключён")};
    if (g_vpn_status == "connecting")
      return {kTrayOrange, tray_str("vpnConnecting", "VPN подключается…")};
    if (g_vpn_status == "error") return {kTrayRed, tray_str("vpnError", "Ошибка VPN")};
    return {kTrayGrey, tray_str("vpnOff", "VPN выключен")};
  }
  // "Another account" only while a tunnel is actually up; an idle tunnel belongs to nobody.
  bool tunnelUp = g_vpn_status == "connected" || g_vpn_status == "connecting";
  if (trayAccountCount() >= 2 && tunnelUp)
    return {kTrayGrey, tray_str("vpnOther", "VPN включён под другим аккаунтом")};
  return {kTrayGrey, tray_str("vpnOff", "VPN выключен")};
}

Shown folderShown(const TraySlot& slot) {
  // Syncing comes first, so it hides the sharing state while it lasts.
  if (slot.syncing)
    return {g_sync_blink ? kTraySyncDark : kTraySyncLight,
            tray_str("folderSyncing", "Моя папка — синхронизация…")};
  if (slot.fsRunning && slot.fsRemote)
    return {kTrayGreen, tray_str("folderWorld", "Моя папка — доступ через интернет")};
  if (slot.fsRunning) return {kTrayGreen, tray_str("folderLocal", "Моя папка — раздача по сети")};
  return {kTrayGrey, tray_str("folderOff", "Моя папка — раздача выключена")};
}

TrayIconLook lookOf(const TraySlot& slot, const Shown& shown) {
  TrayIconLook look;
  look.color = shown.color;
  // With two accounts slot 2 gets badge 2; with a single account there is nothing to tell apart.
  look.badge = trayAccountCount() >= 2 ? slot.n : 0;
  look.tooltip = (slot.label.empty() ? "Orvandel Connect" : slot.label) + " — " + shown.text;
  return look;
}

}  // namespace

int trayAccountCount() {
  // A count of 0 with three slots gives 3.
  return g_tray_accounts >= 1 ? g_tray_accounts : static_cast<int>(g_tray_slots.size());
}

TrayIconLook vpnIconLook(const TraySlot& slot) { return lookOf(slot, vpnShown(slot)); }

TrayIconLook folderIconLook(const TraySlot& slot) {
  TrayIconLook look = lookOf(slot, folderShown(slot));
  // Hidden only when a single account neither shares nor syncs.
  look.visible = slot.fsRunning || slot.syncing || trayAccountCount() >= 2;
  return look;
}
