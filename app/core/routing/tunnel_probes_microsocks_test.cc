// The HTTP check through a real SOCKS5 server (Debian's microsocks) to a local 204 server, all
// on loopback.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/core/routing/tunnel_probes.h"
#include "platform/net/system_tcp_network.h"
#include "tests/support/loopback_http_server.h"
#include "ui/loop/future.h"
#include "ui/loop/loop.h"

// POSIX leaves this declaration to the program; it is handed on so that the child gets the same
// environment.
extern char** environ;

namespace app {
namespace {

constexpr const char* kMicrosocks = "/usr/bin/microsocks";

// Port 0 gives a socket bound to a port of the system's choosing, any other port a connection to
// it, or -1 when that fails. The caller closes the descriptor.
int loopbackSocket(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (port == 0) {
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The socket is closed before the port is returned, so that another process can bind it.
std::uint16_t freeLoopbackPort() {
  int fd = loopbackSocket(0);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// microsocks listening on 127.0.0.1 for the life of the object.
class Microsocks {
 public:
  Microsocks() : port_(freeLoopbackPort()) {
    std::string portText = std::to_string(port_);
    char* argv[] = {
        const_cast<char*>(kMicrosocks), const_cast<char*>("-i"), const_cast<char*>("127.0.0.1"),
        const_cast<char*>("-p"),        portText.data(),         nullptr};
    // After a failed spawn the stored pid is unspecified, so 0 is set to mark that there is no
    // child.
    if (::posix_spawn(&pid_, kMicrosocks, nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    // The child needs a moment before it listens, so a connection is tried up to 200 times, 10 ms
    // apart, about two seconds in all.
    for (int i = 0; pid_ && i < 200; ++i) {
      if (int fd = loopbackSocket(port_); fd >= 0) {
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Microsocks() {
    // A kill with pid 0 would signal the test's own process group. For a real child, the wait
    // after the signal reaps it and holds the destructor until it has ended.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0; }
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_;
  pid_t pid_ = 0;
};

class MicrosocksProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The members are built before SetUp, so a spawn has already been tried. This check comes
    // ahead of the assertion so that a missing program skips the test instead of failing it.
    if (::access(kMicrosocks, X_OK) != 0) GTEST_SKIP() << "microsocks is not installed";
    ASSERT_TRUE(socks_.running());
  }

  // Sets the status the local server will answer with, then runs the check along the whole path,
  // from the probe through microsocks to that server.
  bool checkThroughSocks(int status) {
    http_.setHandler([status](const test_support::ReceivedRequest&) {
      return test_support::CannedReply{.status = status};
    });
    // The Telegram list can stay empty because only the HTTP check runs.
    TunnelProbeTargets targets{.checkHost = "127.0.0.1",
                               .checkPort = http_.port(),
                               .telegramAddresses = {},
                               .probePort = socks_.port()};
    TunnelProbes probes(network_, targets);
    ui::Future<bool> alive = ui::start(probes.probeTunnelAlive());
    EXPECT_TRUE(loop_.runUntil([&] { return alive.isCompleted(); }));
    return alive.await_resume();
  }

  ui::Loop loop_{ui::LoopClock::virtualTime};
  platform::net::SystemTcpNetwork network_;
  test_support::LoopbackHttpServer http_{std::nullopt};
  Microsocks socks_;
};

TEST_F(MicrosocksProbeTest, TunnelCountsAliveOnlyWhenTheCheckAnswers204) {
  EXPECT_TRUE(checkThroughSocks(204));
  EXPECT_FALSE(checkThroughSocks(200));
  // A SOCKS port that cannot be reached also counts as alive, so the count of requests is what
  // shows that both checks got through to the HTTP server.
  ASSERT_EQ(http_.requests().size(), 2u);
  EXPECT_EQ(http_.requests()[0].target, "/generate_204");
  EXPECT_EQ(http_.requests()[0].header("User-Agent"), "skelvan-probe");
}

}  // namespace
}  // namespace app
