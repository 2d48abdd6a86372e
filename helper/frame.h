#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

// Frames on the socket: a 4-byte little-endian length, then that many payload bytes.
constexpr uint32_t kMaxRequestLength = 50'000'000;

// Reads exactly n bytes; false at end of stream or on an error. The buffer grows as bytes
// arrive, so an announced length alone reserves no memory.
bool readN(int fd, size_t n, std::string& out);

uint32_t decodeLength(const std::string& header);
std::string encodeFrame(std::string_view payload);

// A client connection's socket as seen by its writers (its own replies and the tunnel's
// events). Each connection has its own write lock, so a peer that stops reading holds up
// nobody else; one that takes no bytes for sendTimeout is dropped.
class ClientSocket {
 public:
  static constexpr std::chrono::milliseconds kSendTimeout{5000};

  explicit ClientSocket(int fd, std::chrono::milliseconds sendTimeout = kSendTimeout);
  int fd() const { return fd_; }
  // Writes one whole frame under the lock; once a write fails or times out, the connection is
  // shut down (its reader sees the end) and nothing more is written.
  void writeFrameLocked(std::string_view payload);
  // After this, nothing is written to the number any more, even by an event sender holding an
  // older copy.
  void close();

 private:
  std::mutex mutex_;
  const int fd_;
  bool open_ = true;  // guarded by mutex_
};
