/*
 * Holds the literal names under which settings are stored, grouped by whether one value serves the
 * whole app or each account slot has its own. A string here is the identity of saved data:
 * altering it, version suffix included, leaves the old value behind under the old name and makes
 * the setting read as missing. The constants themselves do not enforce scope, so the group heading
 * tells a caller whether to scope the key first. No key contains the slot separator, so a scoped
 * key cannot equal a plain one.
 */
#pragma once

// Names of the settings that RoutingRepository keeps. Per-slot ones are base keys: scope them
// with RoutingRepository::scopedKeyFor or accountScopedKey.

namespace app::keys {

// Separates a per-slot base key from the slot's client id.
inline constexpr const char* kSlotScope = "::a::";

// Account slots (global)
inline constexpr const char* kAccountList = "skelvan.accounts.list.v1";
inline constexpr const char* kActiveSlot = "skelvan.accounts.active.v1";
inline constexpr const char* kLegacyClientId = "skelvan.accounts.legacy_client_id.v1";
inline constexpr const char* kProvisioningClientId = "skelvan.provisioning.client_id.v1";
inline constexpr const char* kVpnOwner = "skelvan.accounts.vpn_owner.v1";

// Per-slot account
inline constexpr const char* kAccountEmail = "skelvan.billing.account_email.v1";
// The bare string is not the entry to read or write; like the rest of this group it must be scoped
// to a slot first.
inline constexpr const char* kDeviceId = "skelvan.billing.device_id.v1";
inline constexpr const char* kAccessToken = "skelvan.billing.access_token.v1";
inline constexpr const char* kRefreshToken = "skelvan.billing.refresh_token.v1";
inline constexpr const char* kAccountPassword = "skelvan.billing.account_password.v1";

// Per-slot keys of the file server that these settings read
inline constexpr const char* kFsRoot = "fs_root";
// The fs_ keys have neither the common prefix nor a version suffix. They are shared with the file
// server, so a change of spelling on one side alone would split the setting in two.
inline constexpr const char* kFsRunning = "fs_running";
inline constexpr const char* kFsRemoteEnabled = "fs_remote_enabled";
inline constexpr const char* kFsSyncDevices = "fs_sync_devices";

// Routing and VPN (global)
inline constexpr const char* kDefaultServer = "skelvan.routing.default_server.v1";
// The last part is in camel case, unlike the neighbouring keys; it has to stay that way to find
// values already saved.
inline constexpr const char* kLastResolvedId = "skelvan.auto.lastResolvedId.v1";
// This key and the next two begin like the key of the main server list, skelvan.servers.v1, but
// are separate entries. The main list's key is not defined here: it is private to
// ServerRepository.
inline constexpr const char* kManagedServers = "skelvan.servers.managed.v1";
inline constexpr const char* kNonForeignServers = "skelvan.servers.nonforeign.v1";
inline constexpr const char* kRuServers = "skelvan.servers.ru.v1";
inline constexpr const char* kProxyServers = "skelvan.routing.proxy_servers.v1";
inline constexpr const char* kWhitelistServers = "skelvan.routing.whitelist_servers.v1";
inline constexpr const char* kServerGroups = "skelvan.servers.groups.v1";
inline constexpr const char* kServerLiveness = "skelvan.servers.liveness.v1";
inline constexpr const char* kNetworkTransport = "skelvan.net.transport.v1";
inline constexpr const char* kForceTunnel = "skelvan.routing.force_tunnel_server.v1";
inline constexpr const char* kRuDomainsServer = "skelvan.routing.ru_domains_server.v1";
// Old appears only in the constant's name, not in the stored string. The added and removed keys
// below are independent entries, so writing one leaves this one as it was.
inline constexpr const char* kRuDomainsOld = "skelvan.routing.ru_domains.v1";
inline constexpr const char* kRuDomainsAdded = "skelvan.routing.ru_domains_added.v1";
inline constexpr const char* kRuDomainsRemoved = "skelvan.routing.ru_domains_removed.v1";
inline constexpr const char* kRuWideDomains = "skelvan.routing.ru_wide_domains.v1";
inline constexpr const char* kRuAppsAuto = "skelvan.routing.ru_apps_auto.v1";
// Constant and string differ here: looking for ru_apps in a settings file finds the neighbouring
// keys but not this one, which is stored as ru_bypass_packages.
inline constexpr const char* kRuAppsOld = "skelvan.routing.ru_bypass_packages.v1";
inline constexpr const char* kRuAppsAdded = "skelvan.routing.ru_apps_added.v1";
inline constexpr const char* kRuAppsRemoved = "skelvan.routing.ru_apps_removed.v1";
inline constexpr const char* kRuRuleApplied = "skelvan.routing.ru_rule_applied.v1";
inline constexpr const char* kRules = "skelvan.routing.rules.v1";
inline constexpr const char* kRuRouteTarget = "skelvan.routing.ru_route_target.v1";
// As with the domain and app lists, this key and the next are marked Old only in code; their
// stored names give no sign of it.
inline constexpr const char* kRussiaRouteModeOld = "skelvan.routing.russia_route_mode.v1";
inline constexpr const char* kBypassRussiaOld = "skelvan.routing.bypass_russia.v1";
inline constexpr const char* kAdBlock = "skelvan.routing.ad_block.v1";
inline constexpr const char* kSplitTunnel = "skelvan.split_tunnel.v1";
inline constexpr const char* kKillSwitch = "skelvan.routing.kill_switch.v1";
inline constexpr const char* kActiveMock = "skelvan.mock.active.v1";
inline constexpr const char* kMockFavorites = "skelvan.mock.favorites.v1";
// Stored under the app prefix although it is grouped with the VPN settings. It is global, so the
// value does not change with the account slot.
inline constexpr const char* kManualStop = "skelvan.app.user_manually_stopped.v1";
inline constexpr const char* kAmsterdamDone = "skelvan.provisioning.amsterdam_done.v1";

// Per-slot app settings
inline constexpr const char* kAutoConnectOnLaunch = "skelvan.app.auto_connect_on_launch.v1";
// The skelvan.app prefix does not tell the scope: auto_connect_on_launch and this key are per
// slot, while launch_on_boot below has the same prefix and is global. Check the group before using
// a key, since the wrong form reads a different entry.
inline constexpr const char* kRemoteAccessAutostart = "skelvan.app.remote_access_autostart.v1";
inline constexpr const char* kFloatingButton = "skelvan.app.floating_button.v1";
// A separate entry from floating_button, not a variant of it; each is scoped and saved on its own.
inline constexpr const char* kRemoteFloatingButton = "skelvan.app.remote_floating_button.v1";
inline constexpr const char* kScreenshotButton = "skelvan.app.screenshot_button.v1";
inline constexpr const char* kNotesButton = "skelvan.app.notes_button.v1";
inline constexpr const char* kVoiceButton = "skelvan.app.voice_button.v1";
inline constexpr const char* kTextNoteButton = "skelvan.app.text_note_button.v1";
inline constexpr const char* kPhotoButton = "skelvan.app.photo_button.v1";

// Global app settings
inline constexpr const char* kFloatingFlagsMigrated = "skelvan.app.floating_flags_migrated.v2";
inline constexpr const char* kButtonsPlace = "skelvan.app.buttons_place.v1";
inline constexpr const char* kLaunchMinimized = "skelvan.app.launch_minimized.v1";
inline constexpr const char* kLaunchOnBoot = "skelvan.app.launch_on_boot.v1";
inline constexpr const char* kShowNotification = "skelvan.app.show_notification.v1";
inline constexpr const char* kAutostartSeeded = "skelvan.app.autostart_seeded.v1";
inline constexpr const char* kAutoUpdate = "skelvan.app.auto_update.v1";
inline constexpr const char* kBetaChannel = "skelvan.app.beta_channel.v1";
inline constexpr const char* kThemeMode = "skelvan.app.theme_mode.v1";
inline constexpr const char* kLocale = "skelvan.app.locale.v1";
// The stored names of this key and the next shorten format to fmt, so they cannot be derived from
// the constants.
inline constexpr const char* kPasteTextFormat = "skelvan.app.paste_text_fmt.v1";
inline constexpr const char* kPasteImageFormat = "skelvan.app.paste_image_fmt.v1";
inline constexpr const char* kPhotoFit = "skelvan.app.photo_fit.v1";
inline constexpr const char* kOverlayPos = "skelvan.app.overlay_pos.v1";
inline constexpr const char* kDataNoticeSeen = "skelvan.app.data_notice_seen.v1";
inline constexpr const char* kNotifiedSystemMessageId = "skelvan.app.notified_system_message_id.v1";
inline constexpr const char* kCameraDefaultName = "camera_default_name";
// Global despite its fs_ prefix, unlike the fs_ keys further up, which are per slot. Scoping it
// would look for an entry that is kept unscoped.
inline constexpr const char* kLastShareDir = "fs_last_share_dir";
inline constexpr const char* kShowHiddenFiles = "fb_show_hidden";

}  // namespace app::keys
