/*
 * Turns the tray's localized texts into one flat map, calling each getter once while the map is
 * built. The result holds no link to the localizations, so a change of language needs a new call.
 */
#include "app/features/tray/tray_strings.h"

#include "app/l10n/app_localizations.h"

namespace app {

// The keys are a contract with the tray's reader: rename one here and there together.
ui::Map trayStrings(const AppLocalizations& t) {
  return {
      {"vpnOn", t.trayTipVpnOn()},
      {"vpnConnecting", t.trayTipVpnConnecting()},
      {"vpnError", t.trayTipVpnError()},
      {"vpnOff", t.trayTipVpnOff()},
      {"vpnOther", t.trayTipVpnOther()},
      {"folderOff", t.trayTipFolderOff()},
      {"folderLocal", t.trayTipFolderLocal()},
      {"folderWorld", t.trayTipFolderWorld()},
      {"folderSyncing", t.trayTipFolderSyncing()},
      {"menuOpen", t.trayMenuOpen()},
      {"menuConnect", t.trayMenuConnect()},
      {"menuDisconnect", t.trayMenuDisconnect()},
      {"menuChangeServer", t.trayMenuChangeServer()},
      {"menuRepair", t.trayMenuRepair()},
      {"menuShareOn", t.trayMenuShareOn()},
      {"menuShareOff", t.trayMenuShareOff()},
      {"menuWorldOn", t.trayMenuWorldOn()},
      {"menuWorldOff", t.trayMenuWorldOff()},
      {"menuQuit", t.trayMenuQuit()},
  };
}

}  // namespace app
