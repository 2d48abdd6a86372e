/*
 * Receives datagrams in an endless chain: each completed receive hands its data to the receiver on
 * the loop and then starts the next. The state sits in a shared Impl that the pending handler
 * keeps alive, so the UdpSocket can go away at any moment, even from within its own receiver. The
 * closed flag ends the chain. Sending is synchronous and apart from it.
 */
#include "platform/net/udp_socket.h"

#include <array>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <system_error>

#include "ui/loop/asio_access.h"

namespace platform::net {

namespace asio = boost::asio;
using asio::ip::udp;

struct UdpSocket::Impl : std::enable_shared_from_this<UdpSocket::Impl> {
  Impl(ui::Loop& loop, Receiver receiver)
      : loop(loop), socket(ui::ioContext(loop)), receiver(std::move(receiver)) {}

  // One receive is pending at a time, since buffer and sender are reused. The receiver's view into
  // the buffer is therefore good only during the call.
  void receive() {
    socket.async_receive_from(
        asio::buffer(buffer), sender,
        [self = shared_from_this()](const boost::system::error_code& error, std::size_t size) {
          // A receive may have completed before the close with its handler still queued. It then
          // carries no error, so the flag is needed beside the abort check.
          if (self->closed || error == asio::error::operation_aborted) return;
          if (!error) {
            const std::string from = self->sender.address().to_string();
            // The lambda captures locals by reference, so it has to run before dispatch returns.
            self->loop.dispatch([&] {
              if (!self->closed) self->receiver(std::string_view(self->buffer.data(), size), from);
            });
          }
          // Checked again because the receiver may have destroyed the UdpSocket. After a failed
          // receive the chain goes on without a call to the receiver.
          if (!self->closed) self->receive();
        });
  }

  ui::Loop& loop;
  udp::socket socket;
  Receiver receiver;
  std::array<char, 8192> buffer{};
  udp::endpoint sender;
  bool closed = false;
};

namespace {

// Keeps the error's number and Boost's message text, but files the number under the generic
// category.
void check(const boost::system::error_code& error) {
  if (error) throw std::system_error(error.value(), std::generic_category(), error.message());
}

}  // namespace

UdpSocket::UdpSocket(const std::string& localAddress, int multicastHops, Receiver receiver)
    : impl_(std::make_shared<Impl>(ui::Loop::current(), std::move(receiver))) {
  boost::system::error_code error;
  const auto address = asio::ip::make_address_v4(localAddress, error);
  check(error);
  auto& socket = impl_->socket;
  socket.open(udp::v4(), error);
  check(error);
  // Address reuse has to be set before bind to have an effect on it.
  socket.set_option(udp::socket::reuse_address(true), error);
  check(error);
  socket.set_option(asio::socket_base::broadcast(true), error);
  check(error);
  socket.set_option(asio::ip::multicast::hops(multicastHops), error);
  check(error);
  // Out through the interface of this address, also where no route covers the group.
  socket.set_option(asio::ip::multicast::outbound_interface(address), error);
  check(error);
  socket.bind(udp::endpoint(address, 0), error);
  check(error);
  // Started here and not in Impl's constructor, because shared_from_this needs the shared_ptr to
  // exist already.
  impl_->receive();
}

// Sets the flag before closing; Impl itself lives on until the aborted handler has run.
UdpSocket::~UdpSocket() {
  impl_->closed = true;
  boost::system::error_code ignored;
  impl_->socket.close(ignored);
}

// Takes numeric IPv4 text only; a host name does not parse and the datagram is dropped.
void UdpSocket::sendTo(const std::string& address, std::uint16_t port, std::string_view bytes) {
  boost::system::error_code error;
  const auto target = asio::ip::make_address_v4(address, error);
  if (error) return;
  impl_->socket.send_to(asio::buffer(bytes.data(), bytes.size()), udp::endpoint(target, port), 0,
                        error);
}

std::uint16_t UdpSocket::localPort() const {
  boost::system::error_code error;
  // On an error the endpoint is a default one, so the port is 0.
  return impl_->socket.local_endpoint(error).port();
}

}  // namespace platform::net
