/*
 * Tests the frame format and the socket code over local socket pairs. The fixture covers reads
 * that arrive in pieces or end early, and writes after a close; the last test uses two connections
 * and threads to show that a stalled peer delays only its own writer.
 */
#include "frame.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace {

class SocketPair : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  void TearDown() override {
    ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }
  // The -1 tells TearDown that this end is already closed.
  void closeWriter() {
    ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST(FrameTest, LengthIsLittleEndianAhead) {
  const std::string frame = encodeFrame("OK\n");
  // The explicit length 7 is needed because the literal contains zero bytes.
  EXPECT_EQ(frame, std::string("\x03\x00\x00\x00OK\n", 7));
  EXPECT_EQ(decodeLength(std::string("\x01\x02\x03\x04", 4)), 0x04030201u);
  EXPECT_EQ(decodeLength(std::string("\x81\x00\x00\x00", 4)), 0x81u);
}

TEST_F(SocketPair, ReadNGathersPiecesUntilTheCount) {
  std::thread writer([&] {
    ::send(fds[1], "ab", 2, 0);
    // The pause makes it likely that readN needs more than one recv.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::send(fds[1], "cdef", 4, 0);
  });
  // Old content must be gone from the result, since readN clears the buffer first.
  std::string out = "stale";
  EXPECT_TRUE(readN(fds[0], 5, out));
  EXPECT_EQ(out, "abcde");
  writer.join();
}

TEST_F(SocketPair, ReadNFailsWhenTheStreamEndsEarly) {
  ::send(fds[1], "abc", 3, 0);
  closeWriter();
  std::string out;
  EXPECT_FALSE(readN(fds[0], 4, out));
}

TEST_F(SocketPair, AnnouncedLengthAloneReservesNothing) {
  ::send(fds[1], "abc", 3, 0);
  closeWriter();
  std::string out;
  EXPECT_FALSE(readN(fds[0], kMaxRequestLength, out));
  // One piece of 65536 bytes is the most readN adds at a time, far below the 50,000,000 announced.
  EXPECT_LT(out.capacity(), 1u << 20);
}

TEST_F(SocketPair, ClosedClientSocketWritesNothing) {
  // The duplicate gives ClientSocket a descriptor of its own to close, apart from the one the
  // fixture closes.
  ClientSocket socket(::dup(fds[1]));
  socket.writeFrameLocked("EV\nconnected");
  socket.close();
  socket.writeFrameLocked("EV\ndisconnected");
  closeWriter();
  std::string out;
  // 16 is the 4-byte length plus the 12 bytes of "EV\nconnected".
  EXPECT_TRUE(readN(fds[0], 16, out));
  EXPECT_EQ(out, encodeFrame("EV\nconnected"));
  EXPECT_FALSE(readN(fds[0], 1, out));
}

// The first connection's peer never reads: its writer gives up after the send timeout and ends
// the connection, while a frame to the second connection goes through at once.
TEST(ClientSocketTest, PeerThatTakesNothingIsDroppedWithoutHoldingUpOthers) {
  int stalled[2], other[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, stalled), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
  ClientSocket stalledSocket(stalled[1], std::chrono::milliseconds(1000));
  ClientSocket otherSocket(other[1], std::chrono::milliseconds(1000));

  // Stands in for the connection's thread, blocked in recv until the failed write shuts the socket
  // down.
  auto connectionReader = std::async(std::launch::async, [&] {
    std::string header;
    return readN(stalled[1], 4, header);
  });
  // 4 MiB is meant to exceed what the socket buffers hold, so the send has to wait for the peer.
  const std::string big(4 << 20, 'x');
  auto stuckWriter = std::async(std::launch::async, [&] { stalledSocket.writeFrameLocked(big); });
  // Bytes waiting at the stalled peer prove that the big write has begun before the other frame is
  // sent.
  int queued = 0;
  while (queued == 0) ::ioctl(stalled[0], FIONREAD, &queued);

  otherSocket.writeFrameLocked("OK\ndisconnected");
  std::string out;
  EXPECT_TRUE(readN(other[0], 19, out));
  EXPECT_EQ(out, encodeFrame("OK\ndisconnected"));
  EXPECT_EQ(stuckWriter.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the other frame went out while the stalled write still waited";

  ASSERT_EQ(stuckWriter.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_EQ(connectionReader.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(connectionReader.get()) << "the connection's reader must see the end";
  stalledSocket.writeFrameLocked("EV\nconnected");
  size_t received = 0;
  char chunk[65536];
  // Drains what was queued before the shutdown; recv then returns 0 and ends the loop.
  for (ssize_t n; (n = ::recv(stalled[0], chunk, sizeof chunk, 0)) > 0;)
    received += static_cast<size_t>(n);
  EXPECT_LT(received, big.size()) << "nothing after the dropped frame";

  stalledSocket.close();
  otherSocket.close();
  ::close(stalled[0]);
  ::close(other[0]);
}

}  // namespace
