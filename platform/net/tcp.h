#pragma once

// TCP connections for the core's small probes: connect with a time limit, write, read exact
// byte counts. Code that probes takes a TcpNetwork, so that tests can put a stand-in in its
// place.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ui/loop/loop.h"
#include "ui/loop/task.h"

namespace platform::net {

using Bytes = std::vector<std::uint8_t>;

// Any failure of a connection: name resolution, connect, read or write.
class TcpException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The peer ended the stream before the bytes asked for arrived.
class TcpClosedException : public TcpException {
 public:
  TcpClosedException() : TcpException("socket closed") {}
};

class TcpTimeoutException : public TcpException {
 public:
  TcpTimeoutException() : TcpException("time limit passed") {}
};

// Elapsed time on the clock of the network that started it.
class Stopwatch {
 public:
  explicit Stopwatch(std::function<ui::TimePoint()> clock)
      : clock_(std::move(clock)), start_(clock_()) {}
  ui::Duration elapsed() const { return clock_() - start_; }

 private:
  std::function<ui::TimePoint()> clock_;
  ui::TimePoint start_;
};

class TcpConnection {
 public:
  virtual ~TcpConnection() = default;

  virtual ui::Task<void> write(Bytes bytes) = 0;
  // Exactly n bytes. One read at a time. When the limit passes first the read fails with
  // TcpTimeoutException and the connection is closed.
  virtual ui::Task<Bytes> read(std::size_t n, std::optional<ui::Duration> limit = {}) = 0;
  // Idempotent; the destructor closes too.
  virtual void close() = 0;
  // This end's address as numeric text; empty when it is not known.
  virtual std::string localAddress() const { return {}; }
};

class TcpNetwork {
 public:
  virtual ~TcpNetwork() = default;

  // The limit covers name resolution and the connect; past it, TcpTimeoutException.
  virtual ui::Task<std::unique_ptr<TcpConnection>> connect(std::string host, std::uint16_t port,
                                                           ui::Duration limit) = 0;
  // Latencies are measured on this: real time for real sockets (the loop's clock may be
  // virtual), the loop's clock for a stand-in, so that tests need no real waits.
  virtual Stopwatch startStopwatch() = 0;
};

}  // namespace platform::net
