#pragma once

// Real WebDAV servers for tests: nginx with its DAV modules, Apache's mod_dav and rclone, each
// started as a child process on a free loopback port with its own temporary folder and
// configuration, with Basic authentication, and stopped by the destructor.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace webdav_testing {

enum class DavPeerKind { nginx, apache, rclone };

class DavPeer {
 public:
  DavPeer(DavPeerKind kind, std::string user, std::string password);
  ~DavPeer();
  DavPeer(const DavPeer&) = delete;
  DavPeer& operator=(const DavPeer&) = delete;

  // "http://127.0.0.1:<port>/": the served folder.
  std::string baseUrl() const;
  // The served folder on disk.
  const std::filesystem::path& root() const { return root_; }
  int port() const { return port_; }

 private:
  void writeConfig(DavPeerKind kind, const std::string& user, const std::string& password);
  void start(const std::vector<std::string>& command);

  std::filesystem::path dir_;
  std::filesystem::path root_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::vector<std::string> command_;
};

}  // namespace webdav_testing
