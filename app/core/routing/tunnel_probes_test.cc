/*
 * Runs the probes over real loopback sockets against scripted peers and compares the bytes a peer
 * recorded with the exact SOCKS5 and HTTP messages expected. The peer's thread plays the server
 * while the test thread drives the loop, whose clock is virtual. A script has to read as many
 * bytes as the probe sends at each step: if it asks for more, both sides wait for each other, and
 * if it asks for fewer, the rest spills into its next read.
 */
#include "app/core/routing/tunnel_probes.h"

#include <gtest/gtest.h>

#include "app/core/routing/scripted_socks_peer.h"
#include "platform/net/system_tcp_network.h"
#include "ui/loop/future.h"
#include "ui/loop/loop.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::PeerBytes;
using testing::PeerConnection;
using testing::ScriptedSocksPeer;

PeerBytes bytesOf(std::initializer_list<int> values) {
  PeerBytes bytes;
  for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
  return bytes;
}
PeerBytes bytesOf(const std::string& text) { return PeerBytes(text.begin(), text.end()); }
PeerBytes joined(std::initializer_list<PeerBytes> parts) {
  PeerBytes all;
  for (const PeerBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The name has ten characters, which is the length byte in the expected CONNECT request.
const std::string kCheckHost = "check.test";
const std::string kRequest =
    "GET /generate_204 HTTP/1.1\r\nHost: check.test\r\nConnection: close\r\n"
    "User-Agent: skelvan-probe\r\n\r\n";

// A SOCKS server that accepts without authentication, replies to CONNECT with the given bound
// address part, then answers the HTTP request with the given text.
std::function<void(PeerConnection&)> httpThroughSocks(PeerBytes bound, std::string answer) {
  // The captures are copies because the script runs on the peer's thread, after this function has
  // returned.
  return [bound, answer](PeerConnection& c) {
    c.read(3);
    c.write(bytesOf({5, 0}));
    // Five leading bytes, the name and two port bytes: 5 + 10 + 2 = 17.
    c.read(5 + kCheckHost.size() + 2);
    c.write(bound);
    c.read(kRequest.size());
    c.write(answer);
  };
}

class TunnelProbesTest : public ::testing::Test {
 protected:
  // The alternatives start one port lower, so alternative 1 lands on the given port and one peer
  // can serve both kinds of check.
  TunnelProbes probesOn(std::uint16_t port) {
    TunnelProbeTargets targets{.checkHost = kCheckHost,
                               .telegramAddresses = {"10.1.2.3", "10.4.5.6"},
                               .probePort = port,
                               .firstAltPort = static_cast<std::uint16_t>(port - 1)};
    return TunnelProbes(network_, targets);
  }
  template <class T>
  T await(ui::Task<T> task) {
    ui::Future<T> future = ui::start(std::move(task));
    EXPECT_TRUE(loop_.runUntil([&] { return future.isCompleted(); }));
    return future.await_resume();
  }

  ui::Loop loop_{ui::LoopClock::virtualTime};
  platform::net::SystemTcpNetwork network_;
};

TEST_F(TunnelProbesTest, HttpCheckSendsTheExactBytesAndSkipsANamedBoundAddress) {
  // Address type 3 with a 9-byte name: 1 + 9 + 2 bytes to skip.
  PeerBytes bound = joined({bytesOf({5, 0, 0, 3, 9}), bytesOf("bound.tst"), bytesOf({0, 80})});
  ScriptedSocksPeer peer(httpThroughSocks(bound, "HTTP/1.1 204 No Content\r\n\r\n"));
  EXPECT_TRUE(await(probesOn(peer.port()).probeTunnelAlive()));

  // The closing 0, 80 is the default check port, which the fixture leaves as it is.
  PeerBytes connect = joined({bytesOf({5, 1, 0, 3, 10}), bytesOf(kCheckHost), bytesOf({0, 80})});
  EXPECT_EQ(peer.received(),
            std::vector<PeerBytes>{joined({bytesOf({5, 1, 0}), connect, bytesOf(kRequest)})});
}

TEST_F(TunnelProbesTest, HttpCheckPassesOnlyOnStatus204) {
  PeerBytes bound = bytesOf({5, 0, 0, 1, 127, 0, 0, 1, 4, 56});
  struct Case {
    std::string answer;
    bool passes;
  };
  // The last answer has 8 bytes where the probe wants 12, and the peer then closes, so the check
  // fails without a full status line.
  for (const Case& c : {Case{"HTTP/1.1 204 No Content\r\n", true},
                        Case{"HTTP/1.1 200 OK\r\n\r\n", false}, Case{"HTTP/1.1", false}}) {
    ScriptedSocksPeer peer(httpThroughSocks(bound, c.answer));
    // An unreachable port would give true here, so a false result can come only from the exchange
    // itself.
    EXPECT_EQ(await(probesOn(peer.port()).probe204ThroughSocks(peer.port(), true)), c.passes)
        << c.answer;
  }
}

TEST_F(TunnelProbesTest, HttpCheckFailsOnRefusedMethodOrConnect) {
  ScriptedSocksPeer wantsLogin([](PeerConnection& c) {
    c.read(3);
    c.write(bytesOf({5, 2}));
  });
  EXPECT_FALSE(await(probesOn(wantsLogin.port()).probeTunnelAlive()));
  // Nothing follows the offer: the probe gives up at once when the server picks a method it did
  // not offer.
  EXPECT_EQ(wantsLogin.received(), std::vector<PeerBytes>{bytesOf({5, 1, 0})});

  ScriptedSocksPeer refusesConnect([](PeerConnection& c) {
    c.read(3);
    c.write(bytesOf({5, 0}));
    c.read(5 + kCheckHost.size() + 2);
    // Reply code 5 is a refusal, and the probe stops after these four bytes without waiting for an
    // address.
    c.write(bytesOf({5, 5, 0, 1}));
  });
  EXPECT_FALSE(await(probesOn(refusesConnect.port()).probeTunnelAlive()));
}

TEST_F(TunnelProbesTest, SilentMethodReplyFailsAfterThreeSecondsOfLoopTime) {
  ScriptedSocksPeer silent([](PeerConnection& c) {
    c.read(3);
    c.read(1);  // until the probe gives up and closes
  });
  ui::Future<bool> alive = ui::start(probesOn(silent.port()).probeTunnelAlive());
  // Virtual time is moved only once the peer holds the three bytes of the offer, so that the time
  // pumped below counts against the method reply and not against the connect.
  ASSERT_TRUE(loop_.runUntil(
      [&] { return !silent.received().empty() && silent.received()[0].size() == 3; }));
  // One millisecond short of the limit the probe must still be waiting; the next pump reaches it.
  loop_.pump(2999ms);
  EXPECT_FALSE(alive.isCompleted());
  loop_.pump(1ms);
  ASSERT_TRUE(loop_.runUntil([&] { return alive.isCompleted(); }));
  EXPECT_FALSE(alive.await_resume());
}

TEST_F(TunnelProbesTest, TelegramProbeLogsInWithTheProbeCredentialsAndCountsTheConnectReply) {
  ScriptedSocksPeer peer([](PeerConnection& c) {
    c.read(4);
    c.write(bytesOf({5, 2}));
    // Version, length, 7 bytes of user name, length and 5 bytes of password make 15.
    c.read(1 + 1 + 7 + 1 + 5);
    c.write(bytesOf({1, 0}));
    c.read(10);
    c.write(bytesOf({5, 0, 0, 4}));
    // Address type 4 calls for 16 address bytes and two for the port.
    c.write(PeerBytes(16 + 2, 0));
  });
  EXPECT_TRUE(await(probesOn(peer.port()).probeTelegramViaTunnel()));
  // A single entry also shows that the second address is left alone once the first has been
  // accepted.
  EXPECT_EQ(peer.received(),
            std::vector<PeerBytes>{
                joined({bytesOf({5, 2, 0, 2}), bytesOf({1, 7}), bytesOf("skelvan"), bytesOf({5}),
                        bytesOf("vemok"), bytesOf({5, 1, 0, 1, 10, 1, 2, 3, 1, 187})})});
}

TEST_F(TunnelProbesTest, TelegramProbeTriesEveryAddressAndFailsWhenNoneConnects) {
  ScriptedSocksPeer refuses([](PeerConnection& c) {
    c.read(4);
    c.write(bytesOf({5, 0}));
    c.read(10);
    // The refusal arrives over a connection that did open, so the probe goes on to the second
    // address and then reports failure, not a missing engine.
    c.write(bytesOf({5, 4, 0, 1, 0, 0, 0, 0, 0, 0}));
  });
  EXPECT_FALSE(await(probesOn(refuses.port()).probeTelegramViaTunnel()));
  ASSERT_EQ(refuses.received().size(), 2u);
  EXPECT_EQ(refuses.received()[1],
            joined({bytesOf({5, 2, 0, 2}), bytesOf({5, 1, 0, 1, 10, 4, 5, 6, 1, 187})}));
}

TEST_F(TunnelProbesTest, WithoutAnEngineTheTunnelCountsAliveButNoAlternativeWorks) {
  const std::uint16_t nobody = testing::unusedLoopbackPort();
  TunnelProbes probes = probesOn(nobody);
  EXPECT_TRUE(await(probes.probeTunnelAlive()));
  // Neither address gets a connection, so the probe finds no engine to judge and answers true.
  EXPECT_TRUE(await(probes.probeTelegramViaTunnel()));
  // Alternative 1 listens on the same port here.
  EXPECT_FALSE(await(probes.probeAltCandidateWorks(1)));
}

TEST_F(TunnelProbesTest, AlternativeRetriesEachCheckOnce) {
  // First HTTP check fails, the second passes; the first data centre exchange fails.
  std::atomic<int> turn = 0;
  // Turn 0 closes at once and fails the first HTTP check, and turn 1 passes the second. Turn 2
  // refuses the first address with code 1 and turn 3 accepts the second, so one Telegram check is
  // enough and four connections are made.
  ScriptedSocksPeer peer([&turn](PeerConnection& c) {
    const int t = turn++;
    if (t == 0) return;
    if (t == 1) {
      httpThroughSocks(bytesOf({5, 0, 0, 1, 0, 0, 0, 0, 0, 0}), "HTTP/1.1 204 No Content")(c);
      return;
    }
    c.read(4);
    c.write(bytesOf({5, 0}));
    c.read(10);
    c.write(bytesOf({5, t == 2 ? 1 : 0, 0, 1, 0, 0, 0, 0, 0, 0}));
  });
  EXPECT_TRUE(await(probesOn(static_cast<std::uint16_t>(peer.port())).probeAltCandidateWorks(1)));
  EXPECT_EQ(peer.connections(), 4);
}

}  // namespace
}  // namespace app
