/*
 * Runs one thread that accepts connections and one for each connection, which decodes frames,
 * records them and writes the scripted reply. The test's thread changes the script, pushes frames
 * and reads the records at the same time, so `mu_` guards that state, while `writeMu_` keeps the
 * bytes of two writers from mixing. Descriptors of ended connections stay open and listed until
 * kill(), which stops and joins every thread before it closes them.
 */
#include "runner/helper_client/scripted_daemon.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace {

// Leaves exactly `size` bytes in `out` or fails; a size of 0 succeeds with an empty string.
bool receive(int fd, std::string& out, std::size_t size) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::recv(fd, out.data() + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ScriptedDaemon::ScriptedDaemon(std::string socketPath) : path_(std::move(socketPath)) { restart(); }

ScriptedDaemon::~ScriptedDaemon() { kill(); }

namespace {

void appendFrame(std::string& bytes, const std::string& payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
  bytes += payload;
}

}  // namespace

// The path must be free, since bind fails on an existing socket file; kill() removes it. Script
// and records carry over from before.
void ScriptedDaemon::restart() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on " + path_ + ": " + std::strerror(errno));
  }
  std::lock_guard lock(mu_);
  listener_ = fd;
  acceptor_ = std::thread(&ScriptedDaemon::accept, this, fd);
}

void ScriptedDaemon::kill() {
  int listener;
  {
    std::lock_guard lock(mu_);
    // Taking the descriptor out makes a second call return at once, so the destructor can follow
    // an explicit kill().
    listener = std::exchange(listener_, -1);
  }
  if (listener < 0) return;
  ::shutdown(listener, SHUT_RDWR);
  // Joined before the lists are taken, so no connection can be added after they are emptied.
  acceptor_.join();
  ::close(listener);
  ::unlink(path_.c_str());
  std::vector<int> clients;
  std::vector<std::thread> servers;
  {
    // The lock is released before the joins below, because a serving thread may need it to finish.
    std::lock_guard lock(mu_);
    clients = std::move(clients_);
    servers = std::move(servers_);
    clients_.clear();
    servers_.clear();
  }
  for (int fd : clients) ::shutdown(fd, SHUT_RDWR);
  for (std::thread& server : servers) server.join();
  // Closed only after the joins, so no thread can use a number that has been given to another
  // file.
  for (int fd : clients) ::close(fd);
}

void ScriptedDaemon::accept(int listener) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    std::lock_guard lock(mu_);
    clients_.push_back(fd);
    // Added under the same lock as the descriptor, so kill() finds both or neither.
    servers_.emplace_back(&ScriptedDaemon::serve, this, fd);
    changed_.notify_all();
  }
}

// Returns when the client closes or the socket is shut down; closing the descriptor is left to
// kill().
void ScriptedDaemon::serve(int fd) {
  std::string header;
  std::string payload;
  for (;;) {
    if (!receive(fd, header, 4)) return;
    std::uint32_t length = 0;
    // Starts from the highest byte, which comes last: 0f 00 00 00 gives 15.
    for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<unsigned char>(header[i]);
    if (!receive(fd, payload, length)) return;
    std::shared_ptr<const std::string> reply;
    {
      std::lock_guard lock(mu_);
      received_ += header + payload;
      requests_.push_back(payload);
      if (auto it = script_.find(payload.substr(0, payload.find('\n'))); it != script_.end()) {
        // The shared pointer keeps these bytes alive for the write below, which runs without
        // `mu_`, even if answer() replaces the script meanwhile.
        reply = it->second;
      }
      // The request is recorded before its reply goes out, so a test that has the reply also finds
      // the request.
      changed_.notify_all();
    }
    if (reply) write(fd, *reply);
  }
}

void ScriptedDaemon::write(int fd, const std::string& bytes) {
  // Held for the whole write, so a pushed frame cannot land inside a scripted reply.
  std::lock_guard lock(writeMu_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void ScriptedDaemon::answer(const std::string& command, std::vector<std::string> frames) {
  std::string bytes;
  // All frames are joined into one run of bytes, so no pushed frame can come between them.
  for (const std::string& payload : frames) appendFrame(bytes, payload);
  std::lock_guard lock(mu_);
  script_[command] = std::make_shared<const std::string>(std::move(bytes));
}

void ScriptedDaemon::send(const std::string& payload) {
  std::string bytes;
  appendFrame(bytes, payload);
  sendRaw(bytes);
}

void ScriptedDaemon::sendRaw(const std::string& bytes) {
  int fd;
  {
    std::lock_guard lock(mu_);
    if (clients_.empty()) return;
    // The newest connection, even if it has ended; the write then fails quietly.
    fd = clients_.back();
  }
  write(fd, bytes);
}

void ScriptedDaemon::stopReading() {
  std::lock_guard lock(mu_);
  if (!clients_.empty()) ::shutdown(clients_.back(), SHUT_RD);
}

std::vector<std::string> ScriptedDaemon::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::string ScriptedDaemon::received() const {
  std::lock_guard lock(mu_);
  return received_;
}

int ScriptedDaemon::connections() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(clients_.size());
}

// Counts every request since construction, including those before a restart; false when the limit
// passes first.
bool ScriptedDaemon::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

TempDir::TempDir() {
  // mkdtemp replaces the six X in place, so the array must be writable and holds the real path
  // afterwards.
  char pattern[] = "/tmp/helper-client-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
