/*
 * Turns typed, awaitable calls into messages on one method channel and reads the replies back into
 * plain values. Replies become bools, strings, optionals or the small structs below, whose member
 * defaults are also what a caller gets when a failure is absorbed. Status flows the other way:
 * events from the second channel are merged with a getStatus query made for each listener of
 * statusStream().
 */
#pragma once

// The core's one gateway to the desktop program on "skelvan/vpn" and "skelvan/vpn_status".
// Many methods have no handler on this platform; each operation has a fixed policy that turns
// some failures into its default, so the rest of the core never sees a missing handler.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/vpn/vpn_state.h"
#include "ui/channels/value.h"
#include "ui/loop/stream.h"
#include "ui/loop/task.h"

namespace ui {
class MethodChannel;
class EventChannel;
}  // namespace ui

namespace app {

// An incomplete type is enough to declare getInstalledApps(), but code that awaits it or touches
// the vector must include app/core/models/installed_app.h.
struct InstalledApp;

// Decoded from newline-separated text: "1\nslot-a\nmore" gives enabled with owner slot-a, and the
// lines after the second are ignored. An empty second line leaves ownerSlot unset, and an owner
// can be present while enabled is false.
struct BootVpnState {
  bool enabled = false;
  std::optional<std::string> ownerSlot;
  bool operator==(const BootVpnState&) const = default;
};

// A failed call yields code 0 and an empty name rather than an exception.
struct AppVersion {
  std::int64_t code = 0;
  std::string name;
  bool operator==(const AppVersion&) const = default;
};

struct OemInfo {
  bool aggressive = false;
  bool isMiui = false;
  std::string manufacturer;
  bool operator==(const OemInfo&) const = default;
};

struct SharedItems {
  bool chooseFolder = false;
  std::vector<std::string> files;
  std::string text;
  bool operator==(const SharedItems&) const = default;
};

// Borrows both channels by reference, so they must outlive it.
class VpnPlatformChannel {
 public:
  VpnPlatformChannel(ui::MethodChannel& methods, ui::EventChannel& status);
  VpnPlatformChannel(const VpnPlatformChannel&) = delete;
  VpnPlatformChannel& operator=(const VpnPlatformChannel&) = delete;

  // Tunnel and boot-time VPN.
  ui::Task<bool> prepare();
  // Raises on a missing handler as well as on an error reply, so a normal return means a handler
  // answered; the value of that answer is ignored.
  ui::Task<void> startVpn(std::string config, std::string splitMode,
                          std::vector<std::string> splitPackages,
                          std::vector<std::string> dnsServers, std::string engine,
                          std::string ownerSlot, std::string homeLanProbe);
  ui::Task<void> stopVpn();
  ui::Task<VpnState> getStatus();
  // Each listener triggers its own getStatus query. If an event arrives before that answer, the
  // answer is dropped, so an older state cannot overwrite a newer one.
  ui::Stream<VpnState> statusStream();
  ui::Task<bool> isUserStopped();
  ui::Task<BootVpnState> getBootVpn();
  ui::Task<void> setBootVpn(bool enabled);
  ui::Task<std::optional<std::string>> getNetworkKey();
  ui::Task<void> appLog(std::string tag, std::string msg);

  // Server modes.
  ui::Task<void> startSelfServer(std::string config, std::int64_t port);
  // A missing handler counts as already stopped, while an error reply still raises.
  ui::Task<void> stopSelfServer();
  ui::Task<std::string> selfServerStatus();
  ui::Task<std::map<std::string, std::string>> selfServerGenKeys();
  ui::Task<void> startSelfServerWg(std::string config, std::int64_t port, std::string lan,
                                   std::string wgnet, bool allowLan);
  ui::Task<void> stopSelfServerWg();
  ui::Task<std::string> selfServerWgStatus();
  ui::Task<std::map<std::string, std::string>> selfServerWgGenKeys();

  // Logs, updates and version.
  ui::Task<std::vector<std::string>> getLogs();
  ui::Task<void> clearLogs();
  ui::Task<std::string> updateStatus();
  // Failures come back as the text "error" instead of an exception, so callers must check the
  // result.
  ui::Task<std::string> applyUpdate(std::string path, std::string sha);
  ui::Task<AppVersion> appVersion();
  ui::Task<void> scheduleAutoUpdate(bool enabled);
  ui::Task<void> setBetaChannel(bool beta);

  // Window, start-up and notices.
  ui::Task<void> setLaunchMinimized(bool value);
  ui::Task<void> setLaunchOnBoot(bool value);
  ui::Task<void> setShowNotification(bool value);
  // Tries moveTaskToBack first and falls back to moveToBackground when that has no handler; a
  // platform error from the first call ends the operation quietly.
  ui::Task<void> returnToPreviousApp();
  ui::Task<void> moveToBackground();
  // Empty text returns without a channel call.
  ui::Task<void> notifySystemMessage(std::string text);
  ui::Task<void> showNativeToast(std::string message);
  bool headlessEngineAlive() const { return false; }

  // Overlay buttons and tray.
  ui::Task<void> setFloatingOverlay(bool enabled, ui::List targets = {}, std::int64_t accounts = 1);
  ui::Task<void> setFolderLauncherOverlay(bool enabled, ui::List targets = {},
                                          std::int64_t accounts = 1);
  ui::Task<void> setScreenshotOverlay(bool enabled, ui::List targets = {},
                                      std::int64_t accounts = 1, std::string hint = {});
  ui::Task<void> setNotesOverlay(bool enabled, ui::List targets = {}, std::int64_t accounts = 1,
                                 std::string hint = {});
  ui::Task<void> setVoiceOverlay(bool enabled, ui::List targets = {}, std::int64_t accounts = 1,
                                 std::string hint = {});
  ui::Task<void> setTextNoteOverlay(bool enabled, ui::List targets = {}, std::int64_t accounts = 1,
                                    std::string hint = {});
  ui::Task<void> refreshRemoteFloatingOverlay();
  ui::Task<void> setVoiceRecording(std::string clientId, bool recording);
  // An empty strings map is left out of the arguments instead of being sent as an empty map.
  ui::Task<void> setTraySlots(ui::List slots, std::int64_t accounts, ui::Map strings);
  ui::Task<bool> consumeOverlayOpenedApp();
  ui::Task<std::optional<std::string>> consumePendingOverlayAction();
  ui::Task<SharedItems> consumePendingSharedItems();

  // Device facts and features without a handler on this platform.
  ui::Task<std::optional<std::string>> getSystemUserName();
  // An empty string is kept as a value here, whereas getGoogleAccount() turns blank text into no
  // value.
  ui::Task<std::optional<std::string>> deviceFingerprint();
  ui::Task<std::optional<std::string>> getGoogleAccount();
  ui::Task<bool> isTv();
  ui::Task<OemInfo> oemInfo();
  ui::Task<std::vector<InstalledApp>> getInstalledApps(bool includeSystem);
  ui::Task<std::optional<std::string>> getAppIcon(std::string packageName);
  ui::Task<bool> isMockRunning();
  ui::Task<bool> isMockLocationAvailable();
  ui::Task<bool> startMockLocation(double lat, double lng, std::string name);
  // Failures read as true, the reverse of isMockRunning(), so a platform without this setting
  // looks as if nothing needs to be requested.
  ui::Task<bool> isIgnoringBatteryOptimizations();
  ui::Task<void> stopMockLocation();
  ui::Task<void> openDevSettings();
  ui::Task<void> requestIgnoreBatteryOptimizations();
  ui::Task<void> openAppDetailsSettings();
  ui::Task<void> openAutostartSettings();

 private:
  void subscribeStatus();

  ui::MethodChannel& methods_;
  ui::EventChannel& status_;
  ui::StreamController<ui::Value> statusEvents_;
  ui::Subscription statusSubscription_;
};

}  // namespace app
