#pragma once

// The core's one settings object: typed getters and setters over the key-value settings store
// for the account slots and their scoped keys, the routing and VPN settings and the app's own
// settings. Getters are synchronous and give a fixed default for an absent key; setters
// complete when the store has written (a store failure reaches the awaiting caller).
//
// Per-slot keys: the legacy slot (the install's first) uses the base key itself, every other
// slot the base key, "::a::" and its client id.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/models/ad_block_mode.h"
#include "app/core/models/mock_location.h"
#include "app/core/models/split_tunnel_config.h"
#include "app/features/premium/account_slot.h"
#include "app/features/routing/app_route_rule.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/channels/value.h"
#include "ui/loop/task.h"

namespace app {

// Milliseconds since the epoch.
using WallClock = std::function<std::int64_t()>;
std::int64_t systemWallClock();

// The stored slot list exists but cannot be read; adding a slot would overwrite it.
class UnreadableSlotListError : public std::runtime_error {
 public:
  UnreadableSlotListError();
};

// Server id to group name, in stored order.
using ServerGroups = std::vector<std::pair<std::string, std::string>>;

class RoutingRepository {
 public:
  // Receives the failures that no caller is told of: a secret store that cannot keep a
  // credential (which then lives for this session only).
  using ErrorSink = std::function<void(const std::string& message)>;

  RoutingRepository(platform::SettingsStore& store, platform::SecretStore& secrets,
                    WallClock now = systemWallClock, ErrorSink onError = {});

  platform::SettingsStore& store() { return store_; }

  // ---- Account slots and key scoping ----

  // The active slot's client id.
  std::string getOrCreateClientId();
  bool isLegacySlot(std::string_view slotId);
  std::string scopedKeyFor(std::string_view baseKey, std::string_view slotId);
  std::string accountScopedKey(std::string_view baseKey);
  std::vector<AccountSlot> listAccountSlots();
  int accountCount();
  // An id not in the list is ignored.
  ui::Task<void> switchActiveSlot(std::string slotId);
  // Appends a new slot, makes it active and returns its id. Throws UnreadableSlotListError,
  // changing nothing, when the stored list cannot be read.
  ui::Task<std::string> addAccountSlot();
  // Removes a slot other than the legacy one with every key scoped to it and its credentials.
  ui::Task<void> removeAccountSlot(std::string slotId);
  // Sets a slot's e-mail unless another slot is signed in with it (any letter case).
  ui::Task<void> updateSlotMeta(std::string slotId, std::string email);
  // Merges slots signed in with the same e-mail; true when it removed any.
  ui::Task<bool> dedupeSlots();
  // Activates another slot already signed in with this e-mail; its id, or nothing.
  ui::Task<std::optional<std::string>> switchToExistingAccountSlot(std::string email);
  int defaultPortForSlot(std::string_view slotId);
  std::optional<std::string> getVpnOwnerSlot();
  ui::Task<void> setVpnOwnerSlot(std::optional<std::string> slotId);

  // ---- The active slot's account ----

  std::optional<std::string> getAccountEmail();
  ui::Task<void> setAccountEmail(std::optional<std::string> email);
  std::optional<std::int64_t> getDeviceId();
  ui::Task<void> setDeviceId(std::int64_t deviceId);
  // Credentials live in the secret store; one left in the settings by an older version moves
  // there when it is read. Without a working secret store they are kept for this session only.
  ui::Task<std::optional<std::string>> getAccountPassword();
  ui::Task<void> setAccountPassword(std::optional<std::string> password);
  ui::Task<void> setTokens(std::string accessToken, std::string refreshToken);
  // Another component's credential of a slot, under the slot-scoped name of its key.
  ui::Task<std::optional<std::string>> getSlotCredential(std::string baseKey, std::string slotId);
  ui::Task<void> setSlotCredential(std::string baseKey, std::string slotId, std::string value);
  // A credential of the whole device, under its key's own name; none removes it.
  ui::Task<std::optional<std::string>> getDeviceCredential(std::string key);
  ui::Task<void> setDeviceCredential(std::string key, std::optional<std::string> value);

  // ---- Routing and VPN settings (global) ----

  // "__auto__" of older versions reads as "__auto_foreign__".
  std::optional<std::string> getDefaultServerId();
  ui::Task<void> setDefaultServerId(std::optional<std::string> selection);
  std::optional<std::string> getLastAutoResolvedId();
  ui::Task<void> setLastAutoResolvedId(std::optional<std::string> serverId);
  std::string getRuRouteTarget();
  ui::Task<void> setRuRouteTarget(std::string target);
  bool getRuWideDomains();
  ui::Task<void> setRuWideDomains(bool wide);
  AdBlockMode getAdBlockMode();
  ui::Task<void> setAdBlockMode(AdBlockMode mode);
  // Throws platform::JsonReadError for a stored text that cannot be read.
  SplitTunnelConfig getSplitTunnel();
  ui::Task<void> setSplitTunnel(const SplitTunnelConfig& config);
  bool getKillSwitch();
  ui::Task<void> setKillSwitch(bool on);
  std::optional<MockLocation> getActiveMock();
  ui::Task<void> setActiveMock(std::optional<MockLocation> location);
  std::vector<MockLocation> getMockFavorites();
  ui::Task<void> setMockFavorites(const std::vector<MockLocation>& locations);
  bool getManualStop();
  ui::Task<void> setManualStop(bool stopped);
  bool getAmsterdamProvisioned();
  ui::Task<void> setAmsterdamProvisioned();
  // Throws platform::JsonReadError for a stored text that cannot be read.
  std::vector<AppRouteRule> getRules();
  ui::Task<void> saveRules(const std::vector<AppRouteRule>& rules);
  // Both replace every rule of the application; they return the new rule list.
  ui::Task<std::vector<AppRouteRule>> upsertRule(AppRouteRule rule);
  ui::Task<std::vector<AppRouteRule>> removeRule(std::string packageName);

  // Id sets, in insertion order.
  std::vector<std::string> getManagedServerIds();
  ui::Task<void> addManagedServerId(std::string id);
  ui::Task<void> removeManagedServerId(std::string id);
  std::vector<std::string> getNonForeignServerIds();
  ui::Task<void> addNonForeignServerId(std::string id);
  ui::Task<void> removeNonForeignServerId(std::string id);
  std::vector<std::string> getRuServerIds();
  ui::Task<void> addRuServerId(std::string id);
  ui::Task<void> removeRuServerId(std::string id);
  std::vector<std::string> getProxyServerIds();
  ui::Task<void> addProxyServerId(std::string id);
  ui::Task<void> removeProxyServerId(std::string id);
  std::vector<std::string> getWhitelistServerIds();
  ui::Task<void> addWhitelistServerId(std::string id);
  ui::Task<void> removeWhitelistServerId(std::string id);

  ServerGroups getServerGroups();
  // A blank name takes the server out of its group.
  ui::Task<void> setServerGroup(std::string serverId, std::string name);

  // Servers marked dead within the last 30 minutes.
  std::vector<std::string> getDeadServerIds();
  ui::Task<void> setServerDead(std::string serverId, bool dead);

  // The server last used on a network, remembered for 30 days.
  std::optional<std::string> getNetworkTransport(std::string_view networkKey);
  ui::Task<void> setNetworkTransport(std::string networkKey, std::string serverId);

  // Destinations always sent through the tunnel; the built-in list unless the user stored one.
  std::vector<std::string> getForceTunnel();
  ui::Task<void> setForceTunnelServer(std::vector<std::string> entries);

  std::vector<std::string> getRuDomainsServer();
  std::vector<std::string> getRuDomainsAdded();
  std::vector<std::string> getRuDomainsRemoved();
  ui::Task<void> setRuDomainsServer(std::vector<std::string> domains);
  ui::Task<void> addRuDomain(std::string domain);
  ui::Task<void> removeRuDomain(std::string domain);
  std::vector<std::string> getEffectiveRuDomains();

  std::vector<std::string> getRuAppsAuto();
  std::vector<std::string> getRuAppsAdded();
  std::vector<std::string> getRuAppsRemoved();
  ui::Task<void> setRuAppsAuto(std::vector<std::string> ids);
  ui::Task<void> addRuApp(std::string id);
  ui::Task<void> removeRuApp(std::string id);
  std::vector<std::string> getEffectiveRuApps();

  std::vector<std::string> getRuRuleApplied();
  // Makes the rules of the domestic applications follow the RU route target; rules it made
  // before and no longer wants go, the user's own rules stay. Returns the new rule list.
  ui::Task<std::vector<AppRouteRule>> reconcileRuAppRules(
      std::string routeTarget, std::set<std::string, std::less<>> existingServerIds,
      std::map<std::string, std::int64_t, std::less<>> uidByApp);

  // ---- Per-slot app settings ----

  bool getFloatingButton();
  bool getFloatingButtonForSlot(std::string_view slotId);
  ui::Task<void> setFloatingButton(bool on);
  ui::Task<void> setFloatingButtonForSlot(std::string_view slotId, bool on);
  bool getRemoteFloatingButton();
  bool getRemoteFloatingButtonForSlot(std::string_view slotId);
  ui::Task<void> setRemoteFloatingButton(bool on);
  ui::Task<void> setRemoteFloatingButtonForSlot(std::string_view slotId, bool on);
  bool getScreenshotButton();
  bool getScreenshotButtonForSlot(std::string_view slotId);
  ui::Task<void> setScreenshotButton(bool on);
  ui::Task<void> setScreenshotButtonForSlot(std::string_view slotId, bool on);
  bool getNotesButton();
  bool getNotesButtonForSlot(std::string_view slotId);
  ui::Task<void> setNotesButton(bool on);
  ui::Task<void> setNotesButtonForSlot(std::string_view slotId, bool on);
  bool getVoiceButton();
  bool getVoiceButtonForSlot(std::string_view slotId);
  ui::Task<void> setVoiceButton(bool on);
  ui::Task<void> setVoiceButtonForSlot(std::string_view slotId, bool on);
  bool getTextNoteButton();
  bool getTextNoteButtonForSlot(std::string_view slotId);
  ui::Task<void> setTextNoteButton(bool on);
  ui::Task<void> setTextNoteButtonForSlot(std::string_view slotId, bool on);
  bool getPhotoButton();
  bool getPhotoButtonForSlot(std::string_view slotId);

  bool getAutoConnectOnLaunch();
  // Turns auto-connect on for the active slot and off for every other; returns the names
  // (e-mail, else client id) of the slots it turned off.
  ui::Task<std::vector<std::string>> enableAutoConnectOnLaunchExclusive();
  // Turns the active slot's auto-connect off.
  ui::Task<void> setAutoConnectOnLaunch();
  bool getRemoteAccessAutoStart();
  bool getRemoteAccessAutoStartForSlot(std::string_view slotId);
  ui::Task<void> setRemoteAccessAutoStart(bool on);
  // Turns the slot's remote-access autostart off; never fails.
  ui::Task<void> setRemoteAccessAutoStartForSlot(std::string slotId);

  // ---- Global app settings ----

  bool getLaunchMinimized();
  ui::Task<void> setLaunchMinimized(bool on);
  bool getLaunchOnBoot();
  ui::Task<void> setLaunchOnBoot(bool on);
  bool getShowNotification();
  ui::Task<void> setShowNotification(bool on);
  bool getAutostartSeeded();
  ui::Task<void> setAutostartSeeded();
  bool isAutoUpdateEnabled();
  ui::Task<void> setAutoUpdateEnabled(bool on);
  bool isBetaChannel();
  ui::Task<void> setBetaChannel(bool on);
  // "system", "light" or "dark".
  std::string getThemeMode();
  ui::Task<void> setThemeMode(std::string mode);
  std::optional<std::string> getAppLocale();
  ui::Task<void> setAppLocale(std::optional<std::string> languageCode);
  std::string pasteTextFormat();
  ui::Task<void> setPasteTextFormat(std::string format);
  std::string pasteImageFormat();
  ui::Task<void> setPasteImageFormat(std::string format);
  std::string photoFit();
  ui::Task<void> setPhotoFit(std::string fit);
  // [x, y], or nothing unless exactly two numbers are stored.
  std::optional<std::pair<double, double>> getInAppOverlayPos();
  ui::Task<void> setInAppOverlayPos(double x, double y);
  bool getDataNoticeSeen();
  ui::Task<void> setDataNoticeSeen();
  std::int64_t getNotifiedSystemMessageId();
  ui::Task<void> setNotifiedSystemMessageId(std::int64_t id);
  std::string getDefaultCameraName();
  ui::Task<void> setDefaultCameraName(std::string name);
  // Stores the folder unless it is blank.
  ui::Task<void> setLastShareDir(std::string dir);
  std::string getButtonsPlace();
  bool floatingButtonsAllowed();

  // ---- Per-slot lists for the floating buttons and the tray ----
  // "n" is the slot's position in the slot list plus one, counting every slot.

  // {"n", "clientId", "owner"} of the slots showing the VPN button.
  std::vector<ui::Map> vpnFloatingSlots();
  // {"n", "clientId", "path"} of the slots showing the remote-access button.
  std::vector<ui::Map> remoteFloatingSlots();
  // {"n", "path", "clientId", "label"} of the slots showing the button that have a folder.
  std::vector<ui::Map> screenshotTargetsByAccount();
  std::vector<ui::Map> notesTargetsByAccount();
  std::vector<ui::Map> voiceTargetsByAccount();
  std::vector<ui::Map> textNoteTargetsByAccount();
  // {"n", "clientId", "label", "vpnOwner", "fsRunning", "fsRemote", "syncEnabled", "syncing"}
  // of every slot.
  std::vector<ui::Map> macUtilsTraySlots();

 private:
  // Slots
  void ensureAccounts();
  std::string legacyClientId();
  // Nothing when the stored list exists but cannot be read.
  std::optional<std::vector<AccountSlot>> readSlots();
  ui::Task<void> saveSlots(const std::vector<AccountSlot>& slots);
  std::string fileServerRoot(std::string_view slotId);

  // Credentials
  ui::Task<std::optional<std::string>> readCredential(std::string name);
  ui::Task<void> writeCredential(std::string name, std::optional<std::string> value);
  ui::Task<void> forgetCredential(std::string name);
  void secretStoreFailed(const std::string& name, const std::exception& error);

  // Plain values
  bool boolOr(std::string_view key, bool fallback);
  std::string stringOr(std::string_view key, std::string_view fallback);
  ui::Task<void> setOrRemove(std::string key, std::optional<std::string> value);
  std::vector<std::string> readSet(std::string_view key);
  ui::Task<void> addToSet(std::string key, std::string id);
  ui::Task<void> removeFromSet(std::string key, std::string id);
  std::vector<std::string> readDomainSet(std::string_view key);

  // Per-slot flags
  void ensureFloatingFlagsMigrated();
  bool slotFlag(std::string_view baseKey, std::string_view slotId);
  ui::Task<void> setSlotFlag(std::string_view baseKey, std::string_view slotId, bool on);
  std::vector<ui::Map> targetsFor(std::string_view baseKey);

  platform::SettingsStore& store_;
  platform::SecretStore& secrets_;
  WallClock now_;
  ErrorSink onError_;
  bool accountsEnsured_ = false;
  bool floatingFlagsMigrated_ = false;
  // Credentials the secret store could not take, by entry name, for this session.
  std::map<std::string, std::string, std::less<>> sessionCredentials_;
};

}  // namespace app
