#pragma once

// What a slot's file server is set to serve, and what the screens, the tray and the sync and
// relay logic observe of it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/features/fileserver/folder_share.h"
#include "app/features/fileserver/sync_info.h"

namespace app {

struct FileServerConfig {
  std::string rootPath;
  std::string username = "skelvan";
  std::string password;
  int port = 8080;
  bool remoteEnabled = false;
  int remoteAutoOffMinutes = 0;
  bool readOnly = false;

  bool isConfigured() const { return !rootPath.empty() && !password.empty(); }

  // Each field given replaces the old value; the others stay.
  struct Change {
    std::optional<std::string> rootPath;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<int> port;
    std::optional<bool> remoteEnabled;
    std::optional<int> remoteAutoOffMinutes;
    std::optional<bool> readOnly;
  };
  FileServerConfig copyWith(const Change& change) const;

  bool operator==(const FileServerConfig&) const = default;
};

struct FileServerState {
  FileServerConfig config;
  std::int64_t trashBytes = 0;
  bool running = false;
  int boundPort = 0;
  std::vector<std::string> lanUrls;
  std::string remoteCode;
  std::string accountLogin;
  std::string deviceKey;
  std::string deviceName;
  bool accountSynced = false;
  bool remoteConnected = false;
  std::string remoteRelayHost;
  std::optional<std::string> relayUnreachableHost;
  bool syncEnabled = true;
  bool directPaused = false;
  bool syncing = false;
  std::int64_t syncDoneBytes = 0;
  std::vector<std::string> syncErrors;
  std::int64_t syncTotalBytes = 0;
  SyncInfo syncInfo;
  std::optional<std::string> error;
  std::vector<FolderShare> shares;
  std::map<std::string, FolderShareStatus> shareStatus;

  // Every field but the remote code, which every copy keeps; clearError and
  // clearRelayUnreachable win over a value given in the same change.
  struct Change {
    std::optional<FileServerConfig> config;
    std::optional<std::int64_t> trashBytes;
    std::optional<bool> running;
    std::optional<int> boundPort;
    std::optional<std::vector<std::string>> lanUrls;
    std::optional<std::string> accountLogin;
    std::optional<std::string> deviceKey;
    std::optional<std::string> deviceName;
    std::optional<bool> accountSynced;
    std::optional<bool> remoteConnected;
    std::optional<std::string> remoteRelayHost;
    std::optional<std::string> relayUnreachableHost;
    std::optional<bool> syncEnabled;
    std::optional<bool> directPaused;
    std::optional<bool> syncing;
    std::optional<std::int64_t> syncDoneBytes;
    std::optional<std::vector<std::string>> syncErrors;
    std::optional<std::int64_t> syncTotalBytes;
    std::optional<SyncInfo> syncInfo;
    std::optional<std::string> error;
    std::optional<std::vector<FolderShare>> shares;
    std::optional<std::map<std::string, FolderShareStatus>> shareStatus;
    bool clearError = false;
    bool clearRelayUnreachable = false;
  };
  FileServerState copyWith(const Change& change) const;

  // The login given, before its "@", lower-cased, of letters, digits, ".", "_" and "-" only.
  static std::string accountSlugOf(const std::string& login);
  std::string loginSlug() const;
  std::string remoteToken() const;
  // The remote token, "/" and the device key; empty unless both are there.
  std::string slotIdentity() const;
  // "https://", the relay host the share's agent reported (else the slot's), "/fs/", the
  // share's token and "/"; empty without a token.
  std::string shareUrl(const FolderShare& share) const;
  // The share of the pass's bytes moved so far, 0..1; nothing before the total is known.
  std::optional<double> syncProgress() const;

  bool operator==(const FileServerState&) const = default;
};

// A root that overlaps the root of another slot.
class FolderRootConflict : public std::exception {
 public:
  explicit FolderRootConflict(std::string otherRoot)
      : otherRoot_(std::move(otherRoot)), text_("FolderRootConflict(" + otherRoot_ + ")") {}
  const std::string& otherRoot() const { return otherRoot_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string otherRoot_;
  std::string text_;
};

}  // namespace app
