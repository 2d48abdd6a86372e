/*
 * A connect notes its target, looks up the host's peer, waits on the loop and then returns a
 * connection or throws. The stopwatch reads that same clock, so a peer set to 40 ms measures as
 * exactly 40. Both need a current loop.
 */
#pragma once

// A network without sockets: each host answers a connect after a set delay on the loop's
// clock, or refuses; latencies measured through it are exact in virtual time.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/tcp.h"
#include "ui/loop/time.h"

namespace app::testing {

class FakeTcpNetwork : public platform::net::TcpNetwork {
 public:
  struct Peer {
    ui::Duration delay{};
    bool refuses = false;
  };

  // Replaces the whole peer, so a host that refused before now answers.
  void answer(const std::string& host, std::chrono::milliseconds delay) { peers_[host] = {delay}; }
  void refuse(const std::string& host) { peers_[host] = {{}, true}; }

  ui::Task<std::unique_ptr<platform::net::TcpConnection>> connect(std::string host,
                                                                  std::uint16_t port,
                                                                  ui::Duration limit) override {
    // Noted before the wait, so refused and timed-out attempts count as well.
    connects.emplace_back(host, port);
    // Unknown hosts never answer.
    Peer peer = peers_.contains(host) ? peers_[host] : Peer{std::chrono::hours(1)};
    // Waits no longer than the limit: a one-hour peer under a 3 s limit times out after 3 s. A
    // delay equal to the limit still succeeds.
    co_await ui::delay(std::min(peer.delay, limit));
    if (peer.delay > limit) throw platform::net::TcpTimeoutException();
    if (peer.refuses) throw platform::net::TcpException("connection refused");
    co_return std::make_unique<Connection>();
  }
  platform::net::Stopwatch startStopwatch() override {
    return platform::net::Stopwatch([] { return ui::Loop::current().now(); });
  }

  std::vector<std::pair<std::string, std::uint16_t>> connects;

 private:
  struct Connection : platform::net::TcpConnection {
    ui::Task<void> write(platform::net::Bytes) override { co_return; }
    ui::Task<platform::net::Bytes> read(std::size_t, std::optional<ui::Duration>) override {
      // The unreachable co_return makes this a coroutine, so the exception travels through the
      // task.
      throw platform::net::TcpClosedException();
      co_return {};
    }
    void close() override {}
  };

  std::map<std::string, Peer> peers_;
};

}  // namespace app::testing
