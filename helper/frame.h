#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

// Frames on the socket: a 4-byte little-endian length, then that many payload bytes.
constexpr uint32_t kMaxRequestLength = 50'000'000;

// Taken for every frame written to any connection, so frames never interleave.
extern std::mutex g_writeMu;

// Reads exactly n bytes; false at end of stream or on an error. The buffer grows as bytes
// arrive, so an announced length alone reserves no memory.
bool readN(int fd, size_t n, std::string& out);

uint32_t decodeLength(const std::string& header);
std::string encodeFrame(std::string_view payload);

// A client connection's socket as seen by its writers: once closed (under g_writeMu), nothing
// is written to the number any more, even by an event sender holding an older copy.
class ClientSocket {
 public:
  explicit ClientSocket(int fd) : fd_(fd) {}
  int fd() const { return fd_; }
  // Writes one whole frame under g_writeMu; a failed write drops the rest silently.
  void writeFrameLocked(std::string_view payload);
  void close();

 private:
  const int fd_;
  bool open_ = true;  // guarded by g_writeMu
};
