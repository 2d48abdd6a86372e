#pragma once

// A loopback HTTP server that one open remote media viewer owns: each remote file gets a local
// URL, and every request for it goes on to the remote server with the viewer's authorization.
// With a password in that authorization the file is asked for in its encrypted form and
// decrypted as it streams, byte ranges included, so that it crosses the network encrypted.
//
// Local URLs carry an unguessable id and answer only requests addressed to 127.0.0.1 and the
// proxy's port: other local users, and web pages reaching the port through a rebound name, get
// nothing of the files the stored credentials open.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/core/fileserver/fs_e2e_crypto.h"
#include "ui/loop/task.h"

namespace app {

class MediaDecryptProxy {
 public:
  MediaDecryptProxy();
  ~MediaDecryptProxy();
  MediaDecryptProxy(const MediaDecryptProxy&) = delete;
  MediaDecryptProxy& operator=(const MediaDecryptProxy&) = delete;

  // Once; later calls change nothing. Throws platform::http::HttpBindError.
  ui::Task<void> start(std::map<std::string, std::string> headers);
  // The remote URL itself while the proxy is not running.
  std::string localUrlFor(const std::string& remoteUrl);
  // Cuts every request in flight and closes the socket; the proxy is not started again.
  ui::Task<void> dispose();

  bool running() const;
  std::uint16_t port() const;
  std::size_t registered() const;

  // The cipher of a "Basic" authorization's password; none without one.
  static ui::Task<std::optional<FsE2eCrypto>> cryptoFromAuth(std::optional<std::string> header);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace app
