#pragma once

// A UDP socket on one local IPv4 address, for searches that send to a group and hear the
// answers of many hosts. Answers reach the receiver on the loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::net {

class UdpSocket {
 public:
  // A datagram (cut at 8 KiB) and the IPv4 address that sent it.
  using Receiver = std::function<void(std::string_view datagram, const std::string& from)>;

  // Binds localAddress on a free port with address reuse and broadcast on and the given
  // multicast hop limit. Throws std::system_error when the address cannot be bound.
  UdpSocket(const std::string& localAddress, int multicastHops, Receiver receiver);
  // Closes: the receiver is not called again.
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Send failures are ignored: a search goes on with the sockets that work.
  void sendTo(const std::string& address, std::uint16_t port, std::string_view bytes);
  std::uint16_t localPort() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::net
