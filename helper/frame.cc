#include "frame.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

std::mutex g_writeMu;

namespace {

constexpr size_t kReadPiece = 65536;

void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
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
    out.resize(have + static_cast<size_t>(got));
  }
  return true;
}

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

void ClientSocket::writeFrameLocked(std::string_view payload) {
  const std::string frame = encodeFrame(payload);
  std::lock_guard lock(g_writeMu);
  if (open_) writeAll(fd_, frame);
}

void ClientSocket::close() {
  std::lock_guard lock(g_writeMu);
  open_ = false;
  ::close(fd_);
}
