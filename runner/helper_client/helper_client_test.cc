/*
 * Drives the real client over a real socket against a scripted daemon, covering framing, pushed
 * events, time-outs, lost connections and callers on several threads. Tests that need a request in
 * flight start it on another thread, wait until the daemon has recorded it, and only then push
 * frames or cut the connection. Time-outs run in units of 20 ms, so one of 500 lasts ten seconds,
 * and a result within one second proves that something other than the time-out ended the wait.
 */
#include "runner/helper_client/helper_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <thread>

#include "runner/helper_client/scripted_daemon.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One second of a request's time-out lasts this long here.
constexpr auto kSecond = 20ms;

// The order of the members matters: the daemon listens before the client exists, and destruction
// runs backwards, ending the client first, then the daemon, then the folder.
struct Rig {
  TempDir dir;
  std::string path = dir.path() + "/helper.sock";
  ScriptedDaemon daemon{path};
  HelperClient client{path, kSecond};

  // Declare the future after the rig: its destructor waits for the request, which still uses the
  // rig's client.
  std::future<std::string> requestLater(std::string payload, int timeoutSeconds) {
    // std::launch::async starts the request now; a deferred one would not run before get().
    return std::async(std::launch::async, [this, payload, timeoutSeconds] {
      return client.request(payload, timeoutSeconds);
    });
  }
};

// Collects events from the reader thread. The listener holds a shared pointer, because that
// detached thread may still call it after the test's own variables are gone.
class Statuses {
 public:
  static HelperClient::StatusListener listenerFor(const std::shared_ptr<Statuses>& statuses) {
    return [statuses](const std::string& status) {
      std::lock_guard lock(statuses->mu_);
      statuses->texts_.push_back(status);
      statuses->arrived_.notify_all();
    };
  }

  std::vector<std::string> waitFor(std::size_t count) {
    std::unique_lock lock(mu_);
    // Gives up after five seconds and returns what has come, so a missing event shows as a failed
    // comparison and not as a hang.
    arrived_.wait_for(lock, 5s, [&] { return texts_.size() >= count; });
    return texts_;
  }

 private:
  std::mutex mu_;
  std::condition_variable arrived_;
  std::vector<std::string> texts_;
};

bool stillWaiting(std::future<std::string>& reply) {
  return reply.wait_for(100ms) == std::future_status::timeout;
}

// Lowest byte first: 50,000,001 is 0x02FAF081 and gives 81 F0 FA 02.
std::string header(std::uint32_t length) {
  return {static_cast<char>(length & 0xff), static_cast<char>(length >> 8 & 0xff),
          static_cast<char>(length >> 16 & 0xff), static_cast<char>(length >> 24)};
}

TEST(HelperClient, WithoutADaemonNothingWaits) {
  TempDir dir;
  HelperClient client(dir.path() + "/helper.sock");  // real seconds
  EXPECT_FALSE(client.connect());
  const auto begin = Clock::now();
  // Would take thirty real seconds if the client waited for a reply it cannot get.
  EXPECT_EQ(client.request("STATUS\nATTACH=1", 30), "");
  EXPECT_LT(Clock::now() - begin, 1s);
}

TEST(HelperClient, SendsOneFrameAndReturnsTheWholeReplyOnOneConnection) {
  Rig rig;
  rig.daemon.answer("STATUS", {"OK\nconnected"});
  rig.daemon.answer("GETLOGS", {"ERR\nbusy"});
  ASSERT_TRUE(rig.client.connect());
  EXPECT_EQ(rig.client.request("STATUS\nATTACH=1", 5), "OK\nconnected");
  EXPECT_EQ(rig.client.request("GETLOGS", 5), "ERR\nbusy");
  // 0x0f is 15, the length of "STATUS\nATTACH=1", so that frame has 19 bytes; GETLOGS has 7 and
  // its frame 11. The sizes are given because the headers hold zero bytes.
  EXPECT_EQ(rig.daemon.received(),
            std::string("\x0f\0\0\0STATUS\nATTACH=1", 19) + std::string("\x07\0\0\0GETLOGS", 11));
  EXPECT_EQ(rig.daemon.connections(), 1);
}

TEST(HelperClient, EventsReachTheListenerWhileARequestWaits) {
  Rig rig;
  // Before a listener is installed, an event goes nowhere and the reply still comes.
  rig.daemon.answer("STATUS", {"EV\nconnecting", "OK\nconnecting"});
  EXPECT_EQ(rig.client.request("STATUS", 5), "OK\nconnecting");

  auto statuses = std::make_shared<Statuses>();
  rig.client.setStatusListener(Statuses::listenerFor(statuses));
  auto reply = rig.requestLater("START\nPORT=10808", 500);
  // START has no script, so the request is now in flight and stays unanswered until the test sends
  // a reply.
  ASSERT_TRUE(rig.daemon.waitForRequests(2));
  rig.daemon.send("EV\nconnected");
  EXPECT_EQ(statuses->waitFor(1), std::vector<std::string>{"connected"});
  // The event must not have been taken for the reply.
  EXPECT_TRUE(stillWaiting(reply));
  rig.daemon.send("OK\n");
  EXPECT_EQ(reply.get(), "OK\n");
}

TEST(HelperClient, AKilledDaemonReleasesTheWaitingCallAndTheNextCallReconnects) {
  Rig rig;
  auto statuses = std::make_shared<Statuses>();
  rig.client.setStatusListener(Statuses::listenerFor(statuses));
  auto reply = rig.requestLater("STOP", 500);
  ASSERT_TRUE(rig.daemon.waitForRequests(1));
  const auto killed = Clock::now();
  rig.daemon.kill();
  ASSERT_EQ(reply.wait_for(1s), std::future_status::ready);
  EXPECT_EQ(reply.get(), "");
  EXPECT_LT(Clock::now() - killed, 1s);
  // Nothing listens on the path any more, so the client must not report the old connection as
  // usable.
  EXPECT_FALSE(rig.client.connect());

  rig.daemon.restart();
  rig.daemon.answer("STATUS", {"OK\ndisconnected"});
  EXPECT_EQ(rig.client.request("STATUS\nATTACH=1", 5), "OK\ndisconnected");
  // kill() emptied the daemon's list, so this counts the new connection alone.
  EXPECT_EQ(rig.daemon.connections(), 1);
  rig.daemon.send("EV\nconnected");
  // A lost connection is no status of its own.
  EXPECT_EQ(statuses->waitFor(1), std::vector<std::string>{"connected"});
}

TEST(HelperClient, ALateReplyIsNeverTakenForALaterRequestsReply) {
  for (int missed : {1, 2}) {
    for (bool beforeNextRequest : {true, false}) {
      SCOPED_TRACE(std::to_string(missed) + (beforeNextRequest ? " before" : " after"));
      Rig rig;
      // GENKEYS has no script, so each call gives up after 20 ms and leaves one reply owed.
      for (int i = 0; i < missed; ++i) EXPECT_EQ(rig.client.request("GENKEYS", 1), "");
      std::vector<std::string> frames(missed, "OK\nlate");
      if (beforeNextRequest) {
        for (const std::string& late : frames) rig.daemon.send(late);
        // The late replies are already sent; in the other case they stay in front of the real one
        // and arrive after the STATUS request. With two missed, the client must drop two and
        // return the third.
        frames.clear();
      }
      frames.push_back("OK\nconnected");
      rig.daemon.answer("STATUS", frames);
      EXPECT_EQ(rig.client.request("STATUS", 50), "OK\nconnected");
      // Giving up on a reply keeps the connection, which keeps the tunnel.
      EXPECT_EQ(rig.daemon.connections(), 1);
    }
  }
}

TEST(HelperClient, AFrameLengthOutsideTheLimitEndsTheConnection) {
  // The nearest lengths outside the accepted range on either side.
  for (std::uint32_t length : {0u, 50'000'001u}) {
    SCOPED_TRACE(length);
    Rig rig;
    auto reply = rig.requestLater("STATUS", 500);
    ASSERT_TRUE(rig.daemon.waitForRequests(1));
    rig.daemon.sendRaw(header(length) + "OK\n");
    ASSERT_EQ(reply.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(reply.get(), "");
    rig.daemon.answer("STATUS", {"OK\nconnected"});
    EXPECT_EQ(rig.client.request("STATUS", 50), "OK\nconnected");
    // The daemon keeps ended connections in its count, so 2 means the client opened one more.
    EXPECT_EQ(rig.daemon.connections(), 2);
  }
}

TEST(HelperClient, TheLongestFrameArrivesWhole) {
  Rig rig;
  const std::string longest = "OK\n" + std::string(50'000'000 - 3, 'x');
  rig.daemon.answer("GETLOGS", {longest});
  // Compared with == inside EXPECT_TRUE, so a failure does not print fifty million characters.
  EXPECT_TRUE(rig.client.request("GETLOGS", 500) == longest);
}

TEST(HelperClient, AFailedWriteDropsTheConnectionWithoutEndingTheProgram) {
  Rig rig;
  rig.daemon.answer("STATUS", {"OK\nconnected"});
  ASSERT_EQ(rig.client.request("STATUS", 50), "OK\nconnected");
  // The client's reader notices nothing of this; only the next write fails, and without
  // MSG_NOSIGNAL its signal would end the test program.
  rig.daemon.stopReading();
  const auto begin = Clock::now();
  EXPECT_EQ(rig.client.request("STOP", 500), "");
  EXPECT_LT(Clock::now() - begin, 1s);
  EXPECT_EQ(rig.client.request("STATUS", 50), "OK\nconnected");
  EXPECT_EQ(rig.daemon.connections(), 2);
}

TEST(HelperClient, CallersTakeTurnsOnOneConnection) {
  Rig rig;
  rig.daemon.answer("SRVSTATUS", {"OK\nrunning"});
  std::vector<std::thread> testers;
  // All eight may find no connection at the same moment; the count at the end shows that they
  // shared one.
  for (int i = 0; i < 8; ++i) testers.emplace_back([&] { EXPECT_TRUE(rig.client.connect()); });
  for (std::thread& t : testers) t.join();

  auto first = rig.requestLater("UPDATE\n/tmp/p.deb", 500);
  ASSERT_TRUE(rig.daemon.waitForRequests(1));
  auto second = rig.requestLater("SRVSTATUS", 500);
  auto third = rig.requestLater("SRVSTATUS", 500);
  EXPECT_TRUE(stillWaiting(second));
  // The second and third requests must not even be sent while the first is unanswered.
  EXPECT_EQ(rig.daemon.requests().size(), 1u);
  rig.daemon.send("OK\nstarted");
  EXPECT_EQ(first.get(), "OK\nstarted");
  // Which of the two goes first is open, so both ask for the same thing.
  EXPECT_EQ(second.get(), "OK\nrunning");
  EXPECT_EQ(third.get(), "OK\nrunning");
  EXPECT_EQ(rig.daemon.connections(), 1);
}

TEST(HelperClient, TheSocketFollowsThePrefixOfADaemonWithoutRoot) {
  ::unsetenv("SKELVAN_HELPER_ROOT");
  EXPECT_EQ(helperSocketPath(), "/run/skelvan/helper.sock");
  ::setenv("SKELVAN_HELPER_ROOT", "/tmp/state", 1);
  // The prefix is read on every call of helperSocketPath(), so both cases fit in one process. It
  // is unset again afterwards to leave other tests unaffected.
  EXPECT_EQ(helperSocketPath(), "/tmp/state/run/skelvan/helper.sock");
  ::unsetenv("SKELVAN_HELPER_ROOT");
}

}  // namespace
