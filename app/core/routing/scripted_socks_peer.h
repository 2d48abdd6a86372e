#pragma once

// A TCP peer on 127.0.0.1 with a thread of its own that plays a script per connection (read
// so many bytes, send these, close), and keeps every byte it received.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace app::testing {

using PeerBytes = std::vector<std::uint8_t>;

class PeerConnection {
 public:
  explicit PeerConnection(int fd, std::function<void(const PeerBytes&)> record)
      : fd_(fd), record_(std::move(record)) {}
  // Exactly n bytes; fewer when the client closed.
  PeerBytes read(std::size_t n);
  void write(const PeerBytes& bytes);
  void write(const std::string& text);

 private:
  int fd_;
  std::function<void(const PeerBytes&)> record_;
};

class ScriptedSocksPeer {
 public:
  // The script runs once per accepted connection; the connection closes when it returns.
  explicit ScriptedSocksPeer(std::function<void(PeerConnection&)> script);
  ~ScriptedSocksPeer();

  std::uint16_t port() const { return port_; }
  // Received bytes, one entry per connection.
  std::vector<PeerBytes> received() const;
  int connections() const { return connections_; }

 private:
  void serve();

  std::function<void(PeerConnection&)> script_;
  // Set while the listener opens, so declared before it.
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<int> connections_ = 0;
  std::atomic<bool> stopping_ = false;
  mutable std::mutex mutex_;
  std::vector<PeerBytes> received_;
  std::thread thread_;
};

// A loopback port with nobody listening on it.
std::uint16_t unusedLoopbackPort();

}  // namespace app::testing
