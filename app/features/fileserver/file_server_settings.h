#pragma once

// The file server's stored settings, its default folders and the rules around them.

#include <optional>
#include <string>
#include <string_view>

#include "app/features/fileserver/file_server_config.h"

namespace platform {
class SettingsStore;
}

namespace app {

class RoutingRepository;

namespace fskeys {
inline constexpr const char* kRoot = "fs_root";
inline constexpr const char* kUser = "fs_user";
inline constexpr const char* kPass = "fs_pass";
inline constexpr const char* kPort = "fs_port";
inline constexpr const char* kRemoteEnabled = "fs_remote_enabled";
inline constexpr const char* kRemoteAutoOff = "fs_remote_autooff_min";
inline constexpr const char* kReadOnly = "fs_read_only";
inline constexpr const char* kTrashDays = "fs_trash_days";
inline constexpr const char* kRunning = "fs_running";
inline constexpr const char* kAccountLogin = "fs_account_login";
inline constexpr const char* kDeviceKey = "fs_device_key";
inline constexpr const char* kDeviceName = "fs_device_name";
inline constexpr const char* kPreferredRelay = "fs_preferred_relay";
inline constexpr const char* kSyncDevices = "fs_sync_devices";
inline constexpr const char* kJoinPending = "fs_join_pending";
// Shared by all slots.
inline constexpr const char* kRelayHosts = "fs_relay_hosts";
inline constexpr const char* kRelayRegions = "fs_relay_regions";
inline constexpr const char* kRelayWeights = "fs_relay_weights";
inline constexpr const char* kFolderShares = "fs_folder_shares_v2";
}  // namespace fskeys

// Characters drawn from a cryptographically secure generator over the alphabet, by default the
// 31 lower-case letters and digits that cannot be mistaken for one another.
std::string randString(std::size_t length,
                       std::string_view alphabet = "abcdefghjkmnpqrstuvwxyz23456789");
std::string genPassword();

// The stored settings of a slot; the password is left empty (it lives in the secret store).
FileServerConfig loadFileServerConfig(platform::SettingsStore& store, RoutingRepository& repo,
                                      const std::string& slotId);

// The base name for the legacy slot, else the base, a blank and the first 4 characters of the
// slot's client id.
std::string folderNameFor(RoutingRepository& repo, const std::string& slotId,
                          std::string_view base);
// The home folder (HOME, else USERPROFILE) and a folder name; empty without a home.
std::string defaultRootPath(const std::string& folderName);
// The folder, made with its parents when missing; nothing when it cannot be had.
std::optional<std::string> ensureDir(const std::string& path);
// The folder of an older installation, when the default folder is not there.
std::optional<std::string> legacyRootPath(RoutingRepository& repo, const std::string& slotId);
// Whether the folder holds anything but hidden names and partial downloads.
bool hasRealContent(const std::string& path);
// Trimmed, without trailing "/" (a lone "/" stays).
std::string normRoot(std::string_view path);
// The normalised root of another slot that overlaps this path, or nothing.
std::optional<std::string> conflictingSlotRoot(platform::SettingsStore& store,
                                               RoutingRepository& repo, const std::string& slotId,
                                               const std::string& path);
// The host name for a device that has none in the account.
std::string platformDeviceName();

}  // namespace app
