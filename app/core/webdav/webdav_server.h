#pragma once

// The WebDAV and plain HTTP server of one slot's folder. It listens on the slot's port (or the
// next free of 32), answers every request on the core's loop and streams file bodies between
// socket and disk.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/loop/task.h"

namespace platform::http {
class HttpServer;
}

namespace app {
class FileHashCache;
class FileTrash;
class FolderIndex;
}  // namespace app

namespace app::webdav {

struct WebDavServerConfig {
  // Absolute, without a trailing "/".
  std::string root;
  std::string username;
  std::string password;
  int basePort = 8080;
  std::string pageLanguage = "ru";
  bool readOnly = false;
  std::vector<std::string> directEndpoints;
  std::string slotAddress;
  // Every IPv4 address of the machine; tests keep to the loopback.
  std::string bindAddress = "0.0.0.0";
  // The content hashes of the process; tests give their own.
  FileHashCache* hashes = nullptr;
  // The program that remuxes videos; looked for on the PATH at first use when not given, and
  // empty for none.
  std::optional<std::string> ffmpegPath;
};

struct DavState;

class WebDavServer {
 public:
  explicit WebDavServer(WebDavServerConfig config);
  ~WebDavServer();
  WebDavServer(const WebDavServer&) = delete;
  WebDavServer& operator=(const WebDavServer&) = delete;

  // Throws platform::http::HttpBindError when no port could be bound.
  ui::Task<void> start();
  // Cuts the requests in progress.
  ui::Task<void> stop();
  bool listening() const { return http_ != nullptr; }
  // While listening the port bound, else the base port.
  int boundPort() const;

  // Each holds from the next request on.
  void setReadOnly(bool readOnly);
  void setSlotAddress(std::string slotAddress);
  void setDirectEndpoints(std::vector<std::string> endpoints);
  // The controller owns both; the server only calls them. None means without.
  void setIndex(std::shared_ptr<FolderIndex> index);
  void setTrash(std::shared_ptr<FileTrash> trash);

 private:
  // Shared with the requests still in flight, which may outlive a stop.
  std::shared_ptr<DavState> state_;
  std::unique_ptr<platform::http::HttpServer> http_;
};

}  // namespace app::webdav
