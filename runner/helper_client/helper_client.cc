/*
 * Exchanges length-prefixed frames with the daemon over a Unix stream socket. A request opens the
 * connection if there is none, writes one frame and sleeps until the connection's detached reader
 * thread hands it a reply. The reader passes event frames to the listener and takes every other
 * frame for a reply; replies carry no identifier, so they are matched to requests by order alone.
 * Client and readers meet in Shared, under its mutex. Locks are taken in the order requestMu_,
 * connectMu_, Shared::mu.
 */
#include "runner/helper_client/helper_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr const char* kSocketPath = "/run/skelvan/helper.sock";
// Inclusive: a payload of exactly this size is still accepted.
constexpr std::uint32_t kLongestFrame = 50'000'000;
constexpr std::size_t kReadPiece = 65536;
constexpr std::string_view kEvent = "EV\n";

// Fills all `size` bytes or fails, since a stream may deliver a frame in parts. A result of 0
// means the other side closed; what was read until then is of no use to the caller.
bool receive(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// In reads of at most one piece, through the reader's one buffer.
bool receivePayload(int fd, std::size_t length, std::vector<char>& piece, std::string& payload) {
  payload.clear();
  while (payload.size() < length) {
    // Never asks for more than the payload still lacks, or the next frame's header would be
    // swallowed. A payload of 70000 bytes is read as 65536 and then 4464.
    const std::size_t size = std::min(piece.size(), length - payload.size());
    if (!receive(fd, piece.data(), size)) return false;
    payload.append(piece.data(), size);
  }
  return true;
}

// MSG_NOSIGNAL: a daemon that went away must fail the write, not end the program.
bool sendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Four length bytes, lowest first, then the payload: "STATUS" gives 06 00 00 00 and six letters.
// readFrames decodes the same layout.
std::string frameOf(const std::string& payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::string frame;
  frame.reserve(4 + payload.size());
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
  frame += payload;
  return frame;
}

int connectTo(const std::string& path) {
  sockaddr_un address{};
  // The path must leave room for its closing zero, which the copy below includes.
  if (path.size() >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // SOCK_CLOEXEC keeps a program started by this one from inheriting the connection and holding it
  // open.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// The descriptor is closed only when its last user lets go, so its number is never reused
// under a thread that still holds it; ending a connection shuts it down instead.
struct HelperClient::Connection {
  explicit Connection(int fd) : fd(fd) {}
  ~Connection() { ::close(fd); }
  void end() const { ::shutdown(fd, SHUT_RDWR); }

  const int fd;
  // Replies still due to requests that gave up waiting; they are dropped as they come, so a
  // late reply is never taken for a later request's. Guarded by Shared::mu.
  int owed = 0;
};

// What the client and its reader threads share; `mu` guards every other member, and `replied` is
// signalled for a reply and for the end of a connection.
struct HelperClient::Shared {
  std::mutex mu;
  std::condition_variable replied;
  std::shared_ptr<Connection> connection;  // none while not connected
  bool ready = false;                      // `reply` answers the waiting request
  std::string reply;
  StatusListener listener;
};

// The environment is read on the first call only; a later change of the prefix does not move this
// client.
HelperClient& HelperClient::instance() {
  static HelperClient& client = *new HelperClient(helperSocketPath());
  return client;
}

HelperClient::HelperClient(std::string socketPath, std::chrono::milliseconds timeUnit)
    : socketPath_(std::move(socketPath)),
      timeUnit_(timeUnit),
      shared_(std::make_shared<Shared>()) {}

// The connection is taken out under the lock and shut down after it, which wakes the reader from
// its blocking read. The reader is not joined, so a listener may still be running when this
// returns and must own what it uses.
HelperClient::~HelperClient() {
  std::shared_ptr<Connection> link;
  {
    std::lock_guard lock(shared_->mu);
    link = std::move(shared_->connection);
  }
  if (link) link->end();
}

void HelperClient::setStatusListener(StatusListener listener) {
  std::lock_guard lock(shared_->mu);
  shared_->listener = std::move(listener);
}

bool HelperClient::connect() { return open() != nullptr; }

std::shared_ptr<HelperClient::Connection> HelperClient::open() {
  // Held across the check and the connecting, so that callers arriving together end up with one
  // connection. Shared::mu is free while the socket connects.
  std::lock_guard opening(connectMu_);
  {
    std::lock_guard lock(shared_->mu);
    if (shared_->connection) return shared_->connection;
  }
  const int fd = connectTo(socketPath_);
  if (fd < 0) return nullptr;
  auto link = std::make_shared<Connection>(fd);
  {
    std::lock_guard lock(shared_->mu);
    // Must come before the reader starts: a reader that finds another connection, or none, in
    // Shared drops its replies, and one that ended early would leave its dead connection behind.
    shared_->connection = link;
  }
  std::thread(readFrames, shared_, link).detach();
  return link;
}

// One per connection, until that connection ends.
void HelperClient::readFrames(std::shared_ptr<Shared> shared, std::shared_ptr<Connection> link) {
  std::vector<char> piece(kReadPiece);
  std::string payload;
  for (;;) {
    unsigned char header[4];
    if (!receive(link->fd, reinterpret_cast<char*>(header), sizeof header)) break;
    const std::uint32_t length =
        header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
    // After a length that cannot be right there is no way to find the next frame in the stream, so
    // the connection ends.
    if (length == 0 || length > kLongestFrame) break;
    if (!receivePayload(link->fd, length, piece, payload)) break;
    if (payload.starts_with(kEvent)) {
      StatusListener listener;
      {
        std::lock_guard lock(shared->mu);
        listener = shared->listener;
      }
      // Called on a copy with the lock released, so the listener may replace itself. A request
      // made from here would wait for a reply that only this thread can read.
      if (listener) listener(payload.substr(kEvent.size()));
      continue;
    }
    std::lock_guard lock(shared->mu);
    if (shared->connection != link) continue;
    // After two time-outs `owed` is 2: the next two replies are dropped and the third goes to the
    // waiting request.
    if (link->owed > 0) {
      --link->owed;
      continue;
    }
    shared->reply = std::move(payload);
    payload = std::string();
    shared->ready = true;
    shared->replied.notify_one();
  }
  std::lock_guard lock(shared->mu);
  // A failed write may already have removed this connection and a later call opened another, which
  // must stay.
  if (shared->connection == link) shared->connection.reset();
  shared->replied.notify_all();
}

// Holds requestMu_ for the whole exchange. Time spent waiting for a turn, connecting or writing
// does not count towards the time-out, which starts once the frame is written.
std::string HelperClient::request(const std::string& payload, int timeoutSeconds) {
  std::lock_guard oneAtATime(requestMu_);
  const std::shared_ptr<Connection> link = open();
  if (!link) return {};
  {
    std::lock_guard lock(shared_->mu);
    // Cleared before the write, since the reply can arrive before the wait below begins; clearing
    // later could lose it.
    shared_->ready = false;
    shared_->reply.clear();
  }
  if (!sendAll(link->fd, frameOf(payload))) {
    {
      std::lock_guard lock(shared_->mu);
      if (shared_->connection == link) shared_->connection.reset();
    }
    link->end();
    return {};
  }
  const auto deadline = std::chrono::steady_clock::now() + timeoutSeconds * timeUnit_;
  std::unique_lock lock(shared_->mu);
  shared_->replied.wait_until(lock, deadline,
                              [&] { return shared_->ready || shared_->connection != link; });
  // Checked before the connection, so a reply that arrived just before the connection ended is
  // still returned.
  if (shared_->ready) return std::move(shared_->reply);
  // Timed out: the daemon still owes this reply on this connection.
  if (shared_->connection == link) ++link->owed;
  return {};
}

std::string helperSocketPath() {
  const char* root = std::getenv("SKELVAN_HELPER_ROOT");
  return std::string(root != nullptr ? root : "") + kSocketPath;
}
