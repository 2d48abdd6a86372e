/*
 * Plays the server side of a socket conversation for tests. The constructor opens a loopback
 * listener and starts one thread, which accepts connections one after another and runs the script
 * on each to its end before it takes the next. What the script reads is recorded under a mutex, so
 * the test thread can copy it while the peer is still at work.
 */
#include "app/core/routing/scripted_socks_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace app::testing {

namespace {

// The port stays 0 for the bind, so the system picks a free one, and getsockname then tells which.
int loopbackListener(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 8) != 0)
    throw std::runtime_error("cannot listen on loopback");
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

PeerBytes PeerConnection::read(std::size_t n) {
  PeerBytes bytes(n);
  std::size_t got = 0;
  // TCP may deliver the bytes in pieces; end of stream or an error ends the loop early with what
  // has come.
  while (got < n) {
    ssize_t r = ::recv(fd_, bytes.data() + got, n - got, 0);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  bytes.resize(got);
  // Recorded after the whole read, so a test sees nothing of a read that still waits.
  record_(bytes);
  return bytes;
}

void PeerConnection::write(const PeerBytes& bytes) {
  ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void PeerConnection::write(const std::string& text) { write(PeerBytes(text.begin(), text.end())); }

// The thread is the last member, so the mutex, the flags and the listener exist before it starts
// serving.
ScriptedSocksPeer::ScriptedSocksPeer(std::function<void(PeerConnection&)> script)
    : script_(std::move(script)),
      listener_(loopbackListener(port_)),
      thread_([this] { serve(); }) {}

ScriptedSocksPeer::~ScriptedSocksPeer() {
  // An idle thread sees the flag within about 20 ms, but a script blocked in a read delays the
  // join until its client closes.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

void ScriptedSocksPeer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 20) <= 0) continue;
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    std::size_t index;
    {
      std::lock_guard lock(mutex_);
      index = received_.size();
      received_.emplace_back();
    }
    ++connections_;
    PeerConnection connection(fd, [this, index](const PeerBytes& bytes) {
      std::lock_guard lock(mutex_);
      received_[index].insert(received_[index].end(), bytes.begin(), bytes.end());
    });
    script_(connection);
    ::close(fd);
  }
}

std::vector<PeerBytes> ScriptedSocksPeer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::uint16_t unusedLoopbackPort() {
  std::uint16_t port = 0;
  ::close(loopbackListener(port));
  return port;
}

}  // namespace app::testing
