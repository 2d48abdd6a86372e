// The frame protocol and the dispatch table, against the real daemon.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <thread>

#include "helper_harness.h"

namespace {

// Runs a real prefixed daemon and checks what comes back over its socket: frames with broken or
// extreme lengths, a client that stalls, a table of commands with exact replies, and start-up
// beside a leftover or live socket. Tests on this fixture get a fresh daemon each, so they may
// remove engines or clear logs without harming one another. The table tests share one daemon for
// the suite and open a new client per row. The start-up tests build their daemon by hand, because
// they act before or around start().
class HelperProtocolTest : public testing::Test {
 protected:
  void SetUp() override { daemon.start(); }

  HelperDaemon daemon{DaemonMode::Prefixed};
};

TEST_F(HelperProtocolTest, InvalidLengthClosesWithoutReplyAndOthersGoOn) {
  // These lengths lie just outside the accepted range on either side: LargestFrameIsAnswered sends
  // exactly 50,000,000 bytes and gets a reply.
  for (const uint32_t length : {0u, 50'000'001u}) {
    SCOPED_TRACE(length);
    HelperClient client(daemon.socketPath());
    std::string header(4, '\0');
    // The length travels as four bytes, lowest first: 50'000'001 is 0x02FAF081 and goes out as 81
    // F0 FA 02.
    for (int i = 0; i < 4; ++i) header[i] = static_cast<char>((length >> (8 * i)) & 0xff);
    client.sendRaw(header);
    EXPECT_TRUE(client.closedWithoutReply(Millis(5000)));
  }
  HelperClient other(daemon.socketPath());
  EXPECT_EQ(other.request("STATUS"), "OK\ndisconnected");
}

TEST_F(HelperProtocolTest, StreamEndingInsidePayloadClosesWithoutReply) {
  HelperClient client(daemon.socketPath());
  // The header promises 0x10 = 16 bytes, but only the four of STAT follow. The explicit size 8 is
  // needed because the literal contains zero bytes, where a plain C string would end.
  client.sendRaw(std::string("\x10\x00\x00\x00STAT", 8));
  client.finishSending();
  EXPECT_TRUE(client.closedWithoutReply(Millis(5000)));
  HelperClient second(daemon.socketPath());
  EXPECT_EQ(second.request("STATUS"), "OK\ndisconnected");
}

TEST_F(HelperProtocolTest, LargestFrameIsAnswered) {
  HelperClient client(daemon.socketPath());
  std::string payload = "GETLOGS\n";
  // The newline ends the command, so the 49,999,992 bytes of padding count as further text and
  // GETLOGS is still recognised.
  payload.resize(50'000'000, 'x');
  const auto reply = client.request(payload, Millis(60000));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->rfind("OK\n[helper] orvandelconnect-helper started, listening on ", 0), 0u);
}

// A client that sends requests and never reads its answers fills its own connection: everyone
// else is still answered at once, and the daemon drops it after a few seconds.
TEST_F(HelperProtocolTest, ClientThatNeverReadsHoldsUpNobodyAndIsDropped) {
  HelperClient stalled(daemon.socketPath());
  std::string requests;
  // Each frame is 10 bytes, a 4-byte header and STATUS, which makes 500,000 bytes in all.
  for (int i = 0; i < 50000; ++i) requests.append(std::string("\x06\x00\x00\x00STATUS", 10));
  // Sending can block once the connection's buffers are full, so it needs its own thread while the
  // test goes on polling.
  std::thread asker([&] { stalled.sendRaw(requests); });
  int lastQueued = -1, steadyPolls = 0;
  ASSERT_TRUE(waitUntil(
      [&] {
        const int queued = stalled.queuedBytes();
        // Counts polls in a row that see the same non-zero number of unread bytes; a change resets
        // it. Readings of 100 and then six times 200 give 0, 0, 1, 2, 3, 4, 5, which ends the
        // wait. Zero is left out because the queue is also steady before the first reply arrives.
        steadyPolls = queued > 0 && queued == lastQueued ? steadyPolls + 1 : 0;
        lastQueued = queued;
        return steadyPolls >= 5;
      },
      Millis(20000)))
      << "the daemon's answers never backed up";

  HelperClient other(daemon.socketPath());
  EXPECT_EQ(other.request("STATUS", Millis(2000)), "OK\ndisconnected");
  EXPECT_TRUE(stalled.hungUpUnread(Millis(30000)));
  stalled.finishSending();  // frees the asker should the daemon have kept the connection
  // The thread uses stalled and requests by reference, so it must end before they go out of scope.
  asker.join();
  EXPECT_EQ(other.request("STATUS"), "OK\ndisconnected");
}

// One row of the table: the payload to send and the whole reply payload, compared exactly.
struct Exchange {
  const char* request;
  const char* reply;
};

// Prints the request quoted and escaped, so that one with newlines stays on a single line in the
// test output.
void PrintTo(const Exchange& exchange, std::ostream* os) {
  *os << testing::PrintToString(std::string(exchange.request));
}

// One daemon serves the whole table: no row changes what another row answers.
class HelperDispatchTest : public testing::TestWithParam<Exchange> {
 protected:
  // gtest makes a new fixture object for each row but calls this once before the first, hence the
  // static daemon.
  static void SetUpTestSuite() {
    daemon = new HelperDaemon(DaemonMode::Prefixed);
    daemon->start();
  }
  static void TearDownTestSuite() {
    delete daemon;
    daemon = nullptr;
  }

  static HelperDaemon* daemon;
};

HelperDaemon* HelperDispatchTest::daemon = nullptr;

TEST_P(HelperDispatchTest, AnswersByTheTableInItsOrder) {
  HelperClient client(daemon->socketPath());
  // A time-out or a closed connection gives nullopt, which equals no reply text and so fails the
  // row.
  EXPECT_EQ(client.request(GetParam().request), GetParam().reply);
}

// Case does not matter (status, Start, stop). STATUSES is answered like STATUS, yet BOOTVPNGETX is
// unknown. BOOTVPNSET refuses "1" followed by a newline as an invalid option, while a bare "1"
// gets as far as the connection check.
INSTANTIATE_TEST_SUITE_P(
    Commands, HelperDispatchTest,
    testing::Values(
        Exchange{"STATUS", "OK\ndisconnected"}, Exchange{"status\nATTACH=1", "OK\ndisconnected"},
        Exchange{"STATUSES", "OK\ndisconnected"}, Exchange{"WGSTATUS", "OK\nstopped"},
        Exchange{"SRVSTATUS", "OK\nstopped"}, Exchange{"\n", "ERR\nunknown command"},
        Exchange{"HELLO", "ERR\nunknown command"}, Exchange{"BOOTVPNGETX", "ERR\nunknown command"},
        Exchange{"BOOTVPNGET\nmore", "OK\n0\n"}, Exchange{"BOOTVPNSET", "ERR\ninvalid_boot_option"},
        Exchange{"BOOTVPNSET\n1\n", "ERR\ninvalid_boot_option"},
        Exchange{"BOOTVPNSET\n1", "ERR\nconnect_before_enabling_boot_vpn"},
        Exchange{"BOOTVPNSET\n0", "OK\n"},
        Exchange{"START\nCONFIG=4\nabc", "ERR\ninvalid_boot_profile"},
        Exchange{"Start\nCONFIG=3\nabc", "ERR\ninvalid_boot_profile"}, Exchange{"stop", "OK\n"},
        Exchange{"CLEARLOGS", "OK\n"}, Exchange{"UPDATESTATUS", "OK\nnone"},
        Exchange{"UPDATE", "ERR\nпустой путь к пакету"},
        Exchange{"XRAYVERSION",
                 "OK\nXray 1.8.24 (Xray, Penetrates Everything.) Custom (go1.22.5 linux/amd64)"},
        Exchange{"WGKEYS",
                 "OK\nQNp2K5pVtxQ0Hp4zCEVtC9q4n0dQlq6Vxm3Y+U8o2Xk=\n"
                 "7zGz0lRrEYnN0b2xv8t6WNpm7m4QeBdQ2uH1u9sOpVg="},
        Exchange{"GENKEYS",
                 "OK\nyPmpcn0U4n0uJ2AqSPxMBcxWcVbp6p3N8Q7hd1cG4Ek\n"
                 "1rBBV0fVkFv9sSWxq6dY2h3F7k2r9Wm4rRz3bKcQm0o"}));

TEST_F(HelperProtocolTest, MissingEnginesGiveKeygenFailedAndEmptyVersion) {
  daemon.removeEngines();
  HelperClient client(daemon.socketPath());
  EXPECT_EQ(client.request("WGKEYS"), "ERR\nkeygen_failed");
  EXPECT_EQ(client.request("GENKEYS"), "ERR\nkeygen_failed");
  // A missing engine is no error here: the reply is OK with an empty version, unlike the two key
  // commands.
  EXPECT_EQ(client.request("XRAYVERSION"), "OK\n");
}

TEST_F(HelperProtocolTest, ClearLogsEmptiesTheRingButNotTheFile) {
  HelperClient client(daemon.socketPath());
  const std::string started =
      "[helper] orvandelconnect-helper started, listening on " + daemon.socketPath();
  EXPECT_EQ(client.request("GETLOGS"), "OK\n" + started);
  EXPECT_EQ(client.request("CLEARLOGS"), "OK\n");
  EXPECT_EQ(client.request("GETLOGS"), "OK\n");
  // The file ends its line with a newline, which the GETLOGS reply does not have.
  EXPECT_EQ(daemon.dataFile("helper.log"), started + "\n");
}

TEST_F(HelperProtocolTest, SocketAndStateLiveUnderThePrefix) {
  struct stat st {};
  ASSERT_EQ(::stat(daemon.socketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Connecting to a Unix socket on Linux needs write permission on its file, so 0660 admits the
  // owner and the group only.
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_uid, daemon.daemonUid());
  ASSERT_EQ(::stat(daemon.dataDir().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(HelperStartUpTest, LeftOverSocketFileDoesNotStopTheStart) {
  HelperDaemon daemon(DaemonMode::Prefixed);
  // Binding a Unix socket fails when the path exists, whatever kind of file it is, so the daemon
  // has to clear this one first.
  daemon.placeFile(daemon.socketPath(), "left by a crashed daemon");
  daemon.start();
  HelperClient client(daemon.socketPath());
  EXPECT_EQ(client.request("STATUS"), "OK\ndisconnected");

  // An ended daemon leaves its socket behind, with nobody listening on it.
  daemon.terminate();
  struct stat st {};
  ASSERT_EQ(::stat(daemon.socketPath().c_str(), &st), 0);
  ASSERT_TRUE(S_ISSOCK(st.st_mode));
  daemon.start();
  HelperClient again(daemon.socketPath());
  EXPECT_EQ(again.request("STATUS"), "OK\ndisconnected");
}

TEST(HelperStartUpTest, SecondDaemonLeavesTheLiveOneAlone) {
  HelperDaemon daemon(DaemonMode::Prefixed);
  daemon.start();
  struct stat before {};
  ASSERT_EQ(::stat(daemon.socketPath().c_str(), &before), 0);

  const HelperDaemon::Ended second = daemon.runAnother();
  EXPECT_TRUE(WIFEXITED(second.status) && WEXITSTATUS(second.status) != 0) << second.status;
  EXPECT_NE(second.stderrText.find("already answers on " + daemon.socketPath()), std::string::npos)
      << second.stderrText;

  struct stat after {};
  ASSERT_EQ(::stat(daemon.socketPath().c_str(), &after), 0);
  // The same inode shows that the second daemon did not replace the socket file.
  EXPECT_EQ(after.st_ino, before.st_ino);
  HelperClient client(daemon.socketPath());
  EXPECT_EQ(client.request("STATUS"), "OK\ndisconnected");
  EXPECT_EQ(client.request("GETLOGS"),
            "OK\n[helper] orvandelconnect-helper started, listening on " + daemon.socketPath());
}

}  // namespace
