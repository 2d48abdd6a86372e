#pragma once

// The one client that speaks to WebDAV servers: the file servers of the user's other devices
// during sync, and any server the user browses. One instance talks to one server with one set
// of credentials; its operations may overlap.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/fileserver/fs_e2e_crypto.h"
#include "app/core/fileserver/index_entry.h"
#include "platform/http/http_client.h"
#include "ui/loop/future.h"
#include "ui/loop/task.h"

namespace app {

// One child of a listed folder.
struct WebDavEntry {
  std::string name;
  // Absolute: the folder's URL, the percent-encoded name, and "/" for a folder.
  std::string href;
  bool isDir = false;
  std::optional<std::int64_t> size;
  std::optional<std::chrono::system_clock::time_point> modified;
  // 64 lowercase hexadecimal digits.
  std::optional<std::string> contentHash;
};

class WebDavException : public std::runtime_error {
 public:
  explicit WebDavException(const std::string& message, std::optional<int> statusCode = {})
      : std::runtime_error(message), statusCode_(statusCode) {}
  std::string message() const { return what(); }
  std::optional<int> statusCode() const { return statusCode_; }

 private:
  std::optional<int> statusCode_;
};

struct WebDavClientOptions {
  // Every request carries the sync marker.
  bool isSyncClient = false;
  // Listings ask for the content-hash property.
  bool requestHash = false;
  // The slot address expected behind the URL; a server answering for another slot refuses.
  std::string slotAddr;
  // PEM certificates to trust over HTTPS instead of the system's trust store.
  std::string trustedCaPem;
};

struct WebDavDownloadOptions {
  std::optional<std::string> expectedHash;
  std::optional<std::int64_t> expectedSize;
  // Bytes written so far, after each piece.
  std::function<void(std::int64_t written)> onProgress;
};

// Conditions under which the server must refuse an upload (412) instead of replacing what it
// holds, so that a decision made from a listing never writes over a later change there.
struct WebDavUploadOptions {
  // The file there was listed with this time; a later change refuses the upload.
  std::optional<std::chrono::system_clock::time_point> unmodifiedSince;
  // No file was listed there; one that appeared since refuses the upload.
  bool onlyNew = false;
  // The server moves the file it replaces into its trash.
  bool keepReplaced = false;
};

class WebDavDavClient {
 public:
  using EndpointsCallback = std::function<void(const std::vector<std::string>& endpoints)>;
  using SlotCallback = std::function<void(const std::string& slotAddress)>;

  WebDavDavClient(std::string username, std::string password, WebDavClientOptions options = {});
  ~WebDavDavClient();
  WebDavDavClient(const WebDavDavClient&) = delete;
  WebDavDavClient& operator=(const WebDavDavClient&) = delete;

  // File content travels end-to-end encrypted; applies to operations started afterwards.
  bool e2e() const { return e2e_; }
  void setE2e(bool on) { e2e_ = on; }

  ui::Task<std::vector<WebDavEntry>> list(std::string folderUrl);
  // Writes "<destination>.part" first; the destination is replaced only by a complete file
  // that passes the checks.
  ui::Task<std::filesystem::path> download(std::string url, std::filesystem::path destination,
                                           WebDavDownloadOptions options = {});
  // A refusal by the upload's conditions throws WebDavException with status 412.
  ui::Task<void> upload(std::string url, std::filesystem::path localFile,
                        std::function<void(std::int64_t sent, std::int64_t total)> onProgress = {},
                        WebDavUploadOptions options = {});
  ui::Task<void> mkcol(std::string folderUrl);
  // Never overwrites the destination.
  ui::Task<void> move(std::string sourceUrl, std::string destinationUrl);
  ui::Task<void> remove(std::string url);
  // Nothing when the peer has no index there or answers one that cannot be read.
  ui::Task<std::optional<RemoteIndex>> fetchIndex(std::string shareRootUrl,
                                                  EndpointsCallback onEndpoints,
                                                  SlotCallback onSlot);
  ui::Task<std::optional<std::int64_t>> fetchIndexVersion(std::string shareRootUrl,
                                                          EndpointsCallback onEndpoints,
                                                          SlotCallback onSlot);

  // For requests made elsewhere (the media viewer): the Basic credentials, or nothing.
  std::map<std::string, std::string> authHeaders() const;
  // Cuts every connection, requests in flight included; the client is not used afterwards.
  void close();

 private:
  // A request with the credentials, the sync marker and the slot address.
  platform::http::HttpRequest prepare(std::string method, std::string url) const;
  // Sends it within the answer and body limits. A socket error before the answer becomes
  // "no connection" where the caller asks for it.
  ui::Task<platform::http::HttpResponse> exchange(platform::http::HttpRequest request,
                                                  bool translateSocketErrors);
  // With e2e on: the cipher of the password, derived once and shared by the operations that
  // ask meanwhile; nothing for an empty password.
  ui::Task<std::optional<FsE2eCrypto>> cipher();

  std::string username_;
  std::string password_;
  WebDavClientOptions options_;
  bool e2e_ = false;
  std::unique_ptr<platform::http::HttpClient> http_;
  std::optional<ui::Future<std::optional<FsE2eCrypto>>> cipher_;
};

// The direct endpoints a server publishes: at most 8, each "host:port" or "t:host:port", hosts
// limited to private and loopback IPv4 addresses.
std::vector<std::string> parseDirectEndpoints(std::optional<std::string_view> header);
bool isDirectReachableHost(std::string_view host);

}  // namespace app
