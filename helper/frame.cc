/*
 * Turns payloads into length-prefixed frames and moves them over a stream socket. Readers take 4
 * bytes with readN, decode them and read that many more; writers go through ClientSocket, which
 * sends a frame under its lock and gives up the connection after a failed write.
 */
#include "frame.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr size_t kReadPiece = 65536;

// False when a write fails, or takes nothing within the socket's send timeout.
bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end
    // the process.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool readN(int fd, size_t n, std::string& out) {
  out.clear();
  while (out.size() < n) {
    const size_t have = out.size();
    out.resize(have + std::min(kReadPiece, n - have));
    ssize_t got = ::recv(fd, out.data() + have, out.size() - have, 0);
    if (got < 0 && errno == EINTR)
      got = 0;
    else if (got <= 0)
      return false;
    // Cuts the buffer back to the bytes that arrived; after an interrupted call that is none, and
    // the loop tries again.
    out.resize(have + static_cast<size_t>(got));
  }
  return true;
}

// Needs at least 4 bytes. The unsigned cast keeps a byte such as 0x81 from extending its sign over
// the higher bits.
uint32_t decodeLength(const std::string& header) {
  uint32_t length = 0;
  for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(header[i]);
  return length;
}

std::string encodeFrame(std::string_view payload) {
  std::string frame(4, '\0');
  const auto size = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((size >> (8 * i)) & 0xff);
  frame.append(payload);
  return frame;
}

// A timeout of 1500 ms becomes 1 s and 500,000 µs.
ClientSocket::ClientSocket(int fd, std::chrono::milliseconds sendTimeout) : fd_(fd) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sendTimeout).count();
  const timeval timeout{.tv_sec = static_cast<time_t>(micros / 1'000'000),
                        .tv_usec = static_cast<suseconds_t>(micros % 1'000'000)};
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

void ClientSocket::writeFrameLocked(std::string_view payload) {
  const std::string frame = encodeFrame(payload);
  std::lock_guard lock(mutex_);
  if (!open_ || writeAll(fd_, frame)) return;
  // The rest of a half-written frame would garble the stream: end the connection instead.
  open_ = false;
  ::shutdown(fd_, SHUT_RDWR);
}

// Waits for a write in progress. Call it once: a second call could close a number already reused.
void ClientSocket::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
  ::close(fd_);
}
