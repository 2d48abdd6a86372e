/*
 * Runs SystemTcpNetwork against real loopback sockets while the loop keeps virtual time. A
 * LoopbackListener plays the peer on its own thread with blocking calls, and the test thread
 * drives the loop. begin starts a task and records how it ends; complete also runs the loop until
 * then and returns the value or rethrows the error. Time limits are passed with pump, so a limit
 * of three seconds needs no real wait.
 */
#include "platform/net/system_tcp_network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <type_traits>

#include "ui/loop/future.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A listening socket on 127.0.0.1 whose single peer runs on a thread of its own.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 1) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the kernel picks a free one, which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(fd_, backlog), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  // Joins before closing, because the peer thread still uses fd_ in accept. Once serve is called,
  // a client has to connect, or the join waits for good.
  ~LoopbackListener() {
    if (peer_.joinable()) peer_.join();
    ::close(fd_);
  }

  std::uint16_t port() const { return port_; }

  // Accepts one connection and hands it to `script`, which owns it from then on.
  template <class F>
  void serve(F script) {
    peer_ = std::thread([this, script] {
      int connection = ::accept(fd_, nullptr, nullptr);
      script(connection);
      ::close(connection);
    });
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread peer_;
};

// recv may return fewer bytes than asked for, hence the loop. When the stream ends or fails early,
// the shorter text received so far is returned.
std::string receive(int fd, std::size_t n) {
  std::string got(n, '\0');
  std::size_t at = 0;
  while (at < n) {
    ssize_t r = ::recv(fd, got.data() + at, n - at, 0);
    if (r <= 0) break;
    at += r;
  }
  return got.substr(0, at);
}

// True when the other side closed: an orderly end, or a reset when it left bytes unread.
bool waitForClose(int fd) {
  char byte;
  return ::recv(fd, &byte, 1, 0) <= 0;
}

// A task run to its end by the loop; results may be move-only, like connections.
template <class T>
struct Outcome {
  // A void task has no value to store, so a bool marks that it finished.
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr error;
  bool done() const { return value || error; }
  // Call it only once done() is true, and once for a value, since the value is moved out.
  auto take() {
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
  }
};

// Returns without waiting for the task's end. The wrapper and the caller share the outcome, so
// either may let go of it first, and a failure is stored there for take() to rethrow.
template <class T>
std::shared_ptr<Outcome<T>> begin(ui::Task<T> task) {
  auto outcome = std::make_shared<Outcome<T>>();
  ui::runToEnd([outcome, task = std::move(task)]() mutable -> ui::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        outcome->value = true;
      } else {
        outcome->value.emplace(co_await std::move(task));
      }
    } catch (...) {
      outcome->error = std::current_exception();
    }
  });
  return outcome;
}

class SystemTcpNetworkTest : public ::testing::Test {
 protected:
  template <class T>
  T complete(ui::Task<T> task) {
    // A failed task counts as done too; take() then throws, which is what the EXPECT_THROW checks
    // rely on.
    auto outcome = begin(std::move(task));
    EXPECT_TRUE(loop.runUntil([&] { return outcome->done(); }));
    return outcome->take();
  }

  ui::Loop loop{ui::LoopClock::virtualTime};
  SystemTcpNetwork network;
};

TEST_F(SystemTcpNetworkTest, WritesAndReadsExactByteCountsUntilThePeerCloses) {
  LoopbackListener listener;
  std::string received;
  // The peer sends "hel" and "lo world", 11 bytes split at a place that fits neither read: the
  // first read of 5 must join two pieces, the second takes the remaining 6, and the third meets
  // the end of the stream.
  listener.serve([&](int fd) {
    received = receive(fd, 4);
    ::send(fd, "hel", 3, 0);
    ::send(fd, "lo world", 8, 0);
  });

  auto connection = complete(network.connect("localhost", listener.port(), 3s));
  complete(connection->write(bytesOf("ping")));
  EXPECT_EQ(textOf(complete(connection->read(5))), "hello");
  EXPECT_EQ(textOf(complete(connection->read(6, 6s))), " world");
  EXPECT_THROW(complete(connection->read(1)), TcpClosedException);
  EXPECT_EQ(received, "ping");
}

TEST_F(SystemTcpNetworkTest, ReadPastItsLimitFailsOnTheLoopClockAndClosesTheConnection) {
  LoopbackListener listener;
  // Atomic because the peer thread writes it while the loop's thread polls it.
  std::atomic<bool> peerSawClose = false;
  listener.serve([&](int fd) {
    ::send(fd, "x", 1, 0);  // one byte of the two asked for
    peerSawClose = waitForClose(fd);
  });
  auto connection = complete(network.connect("127.0.0.1", listener.port(), 3s));

  auto read = begin(connection->read(2, 3s));
  // One millisecond short of the limit the read must still wait; the next pump brings the clock to
  // 3000 ms exactly.
  loop.pump(2999ms);
  EXPECT_FALSE(read->done());
  loop.pump(1ms);
  ASSERT_TRUE(read->done());
  EXPECT_THROW(read->take(), TcpTimeoutException);
  EXPECT_TRUE(loop.runUntil([&] { return peerSawClose.load(); }));
}

TEST_F(SystemTcpNetworkTest, RefusedConnectFailsAtOnceAndNotAsATimeOut) {
  // The temporary listener is destroyed at the end of the statement, which leaves a port that was
  // just free and has no one listening.
  std::uint16_t closedPort;
  { closedPort = LoopbackListener().port(); }
  try {
    complete(network.connect("127.0.0.1", closedPort, 3s));
    FAIL() << "connected to a closed port";
  } catch (const TcpTimeoutException&) {
    // This handler has to stand before the one for TcpException, its base class, which would
    // otherwise catch time-outs as well.
    FAIL() << "a refusal is not a time-out";
  } catch (const TcpException& e) {
    EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
  }
}

TEST_F(SystemTcpNetworkTest, ConnectThatNeverCompletesFailsAtItsLimit) {
  // A full accept queue makes the kernel drop further handshakes: the connect just waits.
  LoopbackListener listener(0);
  // serve is not called, so nobody accepts this connection and it keeps occupying the queue.
  auto first = complete(network.connect("127.0.0.1", listener.port(), 3s));

  auto second = begin(network.connect("127.0.0.1", listener.port(), 3s));
  loop.pump(2999ms);
  EXPECT_FALSE(second->done());
  loop.pump(1ms);
  ASSERT_TRUE(second->done());
  EXPECT_THROW(second->take(), TcpTimeoutException);
}

TEST_F(SystemTcpNetworkTest, StopwatchRunsOnRealTimeNotOnTheVirtualClock) {
  Stopwatch stopwatch = network.startStopwatch();
  // Ten virtual seconds pass in far less real time, so a stopwatch on the loop's clock would read
  // at least 10s and fail below.
  loop.pump(10s);
  EXPECT_GE(stopwatch.elapsed(), ui::Duration::zero());
  EXPECT_LT(stopwatch.elapsed(), 10s);
}

}  // namespace
}  // namespace platform::net
