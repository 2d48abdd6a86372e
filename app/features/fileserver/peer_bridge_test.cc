// The peer link's queue and flow control, and the bridge carrying WebDAV requests between two
// links, over an in-memory channel pair: the channel's buffered amount is what has been sent
// and not yet delivered, as on a real data channel.

#include "app/features/fileserver/peer_bridge.h"

#include <gtest/gtest.h>

#include "app/core/webdav/webdav_test_support.h"
#include "app/features/fileserver/webrtc_peer_link.h"

namespace app {
namespace {

using platform::webrtc::ChannelState;

// Each end queues its own outgoing messages in held_ and hands them to the other end from a task
// posted to the loop, so send() does not run the receiver's handler before it returns. Setting
// stuck holds delivery back, which lets buffered_ grow.
class MemoryChannel : public platform::webrtc::DataChannel,
                      public std::enable_shared_from_this<MemoryChannel> {
 public:
  static std::pair<std::shared_ptr<MemoryChannel>, std::shared_ptr<MemoryChannel>> pair() {
    auto a = std::make_shared<MemoryChannel>();
    auto b = std::make_shared<MemoryChannel>();
    // The ends refer to each other weakly, so the caller has to hold both; a message to an end
    // that is gone is dropped.
    a->peer_ = b;
    b->peer_ = a;
    return {a, b};
  }

  void send(std::string bytes) override {
    if (closed_) throw platform::webrtc::WebRtcError("closed");
    // A message of exactly 65536 bytes still passes, which is the piece size the link tests use.
    if (bytes.size() > 65536) throw platform::webrtc::WebRtcError("too large");
    ++sent;
    buffered_ += bytes.size();
    held_.push_back(std::move(bytes));
    if (!stuck) deliverSoon();
  }
  std::uint64_t bufferedAmount() const override { return buffered_; }
  void setBufferedAmountLowThreshold(std::uint64_t bytes) override { threshold_ = bytes; }
  void onBufferedAmountLow(std::function<void()> fn) override { low_ = std::move(fn); }
  void onMessage(std::function<void(bool, std::string)> fn) override { message_ = std::move(fn); }
  void onState(std::function<void(ChannelState)> fn) override { state_ = std::move(fn); }
  void close() override {
    // The flag is set before anything is called. Each end closes the other, and this check stops
    // the second from calling back into the first without end.
    if (std::exchange(closed_, true)) return;
    if (state_) state_(ChannelState::closed);
    if (auto peer = peer_.lock(); peer && !peer->closed_) peer->close();
  }

  void release() {
    stuck = false;
    deliverSoon();
  }

  bool stuck = false;
  int sent = 0;

 private:
  void deliverSoon() {
    ui::Loop::current().post([weak = weak_from_this()] {
      auto self = weak.lock();
      // One task empties the queue, so tasks posted by other sends may find nothing left. stuck is
      // read again for each message, as a handler may set it during delivery.
      while (self && !self->stuck && !self->held_.empty()) {
        auto bytes = std::move(self->held_.front());
        self->held_.pop_front();
        // The callback fires on the crossing, not on each message below the mark. With a threshold
        // of 100 and 150 buffered, a 60-byte message leaves 90 and fires; the next one starts from
        // below and does not.
        bool above = self->buffered_ > self->threshold_;
        self->buffered_ -= bytes.size();
        if (auto peer = self->peer_.lock(); peer && peer->message_ && !peer->closed_) {
          peer->message_(true, bytes);
        }
        if (above && self->buffered_ <= self->threshold_ && self->low_) self->low_();
      }
    });
  }

  std::weak_ptr<MemoryChannel> peer_;
  std::deque<std::string> held_;
  std::uint64_t buffered_ = 0;
  std::uint64_t threshold_ = 0;
  bool closed_ = false;
  std::function<void()> low_;
  std::function<void(bool, std::string)> message_;
  std::function<void(ChannelState)> state_;
};

class PeerLinkTest : public ::testing::Test {
 protected:
  ui::Loop loop_{ui::LoopClock::virtualTime};
};

// The channel is stuck, so nothing drains. The first loop sends 17 pieces of 64 KiB, since at 16
// the buffer equals the 1 MiB mark and the condition still holds. The second adds 256 pieces,
// which is exactly 16 MiB in the queue, and the single byte after that closes the link and empties
// it.
TEST_F(PeerLinkTest, QueueTakesSixteenMebibytesAndClosesOnOneByteMore) {
  auto [mine, theirs] = MemoryChannel::pair();
  mine->stuck = true;
  auto link = WebRtcPeerLink::over(mine);
  const std::string piece(65536, 'x');
  // The first 1 MiB and a piece go to the channel; the rest waits in the queue.
  while (mine->bufferedAmount() <= WebRtcPeerLink::kPauseAbove) link->send(piece);
  for (std::size_t queued = 0; queued < WebRtcPeerLink::kQueueLimit; queued += piece.size()) {
    link->send(piece);
  }
  EXPECT_FALSE(link->closed());
  EXPECT_EQ(link->queuedBytes(), WebRtcPeerLink::kQueueLimit);
  link->send("!");
  EXPECT_TRUE(link->closed());
  EXPECT_EQ(link->queuedBytes(), 0u);
}

// All 200 pieces come to 12.5 MiB, less than the queue limit, so the link staying open proves
// little by itself; the bounds on written and queuedBytes show that the sender really waited.
TEST_F(PeerLinkTest, SendersWaitForRoomAndResumeWhenTheChannelDrains) {
  auto [mine, theirs] = MemoryChannel::pair();
  mine->stuck = true;
  auto link = WebRtcPeerLink::over(mine);
  std::size_t received = 0;
  auto peer = WebRtcPeerLink::over(theirs);
  auto listening = peer->incoming().listen([&](const std::string& m) { received += m.size(); });
  const std::string piece(65536, 'x');
  int written = 0;
  // A sender that waits for room before each piece never grows the queue past the mark.
  auto sender = ui::start(
      [](std::shared_ptr<WebRtcPeerLink> link, std::string piece, int& written) -> ui::Task<void> {
        // The lambda captures nothing and takes parameters instead: its object is gone after this
        // statement, while the parameters live in the coroutine. written refers to a local that
        // outlasts the sender.
        for (int i = 0; i < 200; ++i) {
          co_await link->room();
          link->send(piece);
          ++written;
        }
      }(link, piece, written));
  loop_.pump();
  EXPECT_LT(written, 200);
  // One piece above the mark is allowed, because a sender that just found room may still add a
  // whole piece.
  EXPECT_LE(link->queuedBytes(), WebRtcPeerLink::kPauseAbove + piece.size());
  mine->release();
  ASSERT_TRUE(loop_.runUntil([&] { return sender.isCompleted(); }));
  // A finished sender has handed its last piece to the link, which may not have delivered it yet.
  loop_.runUntil([&] { return received == 200 * piece.size(); });
  EXPECT_EQ(received, 200 * piece.size());
  EXPECT_FALSE(link->closed());
}

TEST_F(PeerLinkTest, AClosedChannelEndsIncomingAndLaterSendsStillReachIt) {
  auto [mine, theirs] = MemoryChannel::pair();
  auto link = WebRtcPeerLink::over(mine);
  bool ended = false;
  auto listening = link->incoming().listen([](const std::string&) {}, {}, [&] { ended = true; });
  theirs->close();
  loop_.pump();
  EXPECT_TRUE(ended);
  // The far side's close ends incoming but leaves the link open in its own view; that changes when
  // a send is refused below.
  EXPECT_FALSE(link->closed());
  EXPECT_THROW(mine->send("x"), platform::webrtc::WebRtcError);
  link->send("x");  // reaches the channel, which refuses it: the link closes
  EXPECT_TRUE(link->closed());
}

// Neither frame belongs to a waiting request: "abcd" is too short to hold a header, and nothing
// was asked under id 99. Both have to pass without throwing or creating an entry.
TEST_F(PeerLinkTest, FramesShorterThanTheHeaderAndUnknownIdsAreIgnored) {
  auto [mine, theirs] = MemoryChannel::pair();
  auto client = std::make_shared<PeerBridgeClient>(WebRtcPeerLink::over(mine));
  client->start();
  theirs->send("abcd");
  theirs->send(encodeRelayFrame(RelayFrameType::responseBody, 99, "late"));
  loop_.pump();
  EXPECT_EQ(client->pendingRequests(), 0u);
  client->stop();
}

// A WebDAV server behind a responder, and a bridge client over the other end of the pair.
class PeerBridgeTest : public webdav::testing::WebDavFixture {
 protected:
  // The server starts first because the responder needs its port, and the responder listens before
  // the client can pass on a request. A request then goes from client_ over nearLink_ and farLink_
  // to responder_ and the server.
  void SetUp() override {
    startServer();
    std::tie(near_, far_) = MemoryChannel::pair();
    nearLink_ = WebRtcPeerLink::over(near_);
    farLink_ = WebRtcPeerLink::over(far_);
    responder_ = std::make_shared<PeerBridgeResponder>(farLink_, server_->boundPort());
    responder_->start();
    client_ = std::make_shared<PeerBridgeClient>(nearLink_);
    base_url_ = client_->start();
  }
  void TearDown() override {
    // A request whose last bytes the caller already holds may still be finishing its write.
    auto closed = client_->stop();
    responder_->stop();
    loop_.runUntil([&] { return closed.isCompleted() && !loop_.hasWorkInFlight(); });
  }

  // Returns the HTTP status alone, as the body is thrown away. curl writes 000 when it got no
  // response, so a broken transfer does not match an expected status.
  std::string curl(const std::string& args) {
    auto run = runTool("curl -sS -o /dev/null -w '%{http_code}' " + args);
    return run.output;
  }
  // Ends in a space so that further arguments can be appended directly.
  std::string auth() const { return std::string("-u '") + kUser + ":" + kPassword + "' "; }

  std::shared_ptr<MemoryChannel> near_, far_;
  std::shared_ptr<WebRtcPeerLink> nearLink_, farLink_;
  std::shared_ptr<PeerBridgeResponder> responder_;
  std::shared_ptr<PeerBridgeClient> client_;
  std::string base_url_;
};

TEST_F(PeerBridgeTest, BodiesStreamBothWaysByteForByte) {
  std::string body;
  // Running numbers make a lost, repeated or swapped piece show up in the comparison, and the odd
  // 12345 bytes leave a last piece that is not full.
  for (int i = 0; body.size() < 3 * 1024 * 1024 + 12345; ++i) body += std::to_string(i) + ",";
  auto source = base_ / "upload.bin";
  // The temporary stream closes at the end of this statement, so the file is complete before curl
  // reads it.
  std::ofstream(source, std::ios::binary) << body;
  EXPECT_EQ(curl(auth() + "-T " + source.string() + " " + base_url_ + "docs.bin"), "201");
  EXPECT_TRUE(readRoot("docs.bin") == body);
  auto copy = base_ / "download.bin";
  auto run =
      runTool("curl -sS -f " + auth() + "-o " + copy.string() + " '" + base_url_ + "docs.bin?x=1'");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  auto copied = readFile(copy);
  EXPECT_EQ(copied.size(), body.size());
  EXPECT_TRUE(copied == body);
  // No message went over the channel's limit, and the pieces were not held whole.
  EXPECT_GT(near_->sent, 48);
  EXPECT_GT(far_->sent, 48);
}

TEST_F(PeerBridgeTest, APeerIsAuthenticatedLikeAnyoneAndCannotAimElsewhere) {
  writeFile("a.txt", "secret");
  EXPECT_EQ(curl(base_url_ + "a.txt"), "401");
  EXPECT_EQ(curl("-u 'skelvan:wrong' " + base_url_ + "a.txt"), "401");
  EXPECT_EQ(curl(auth() + base_url_ + "a.txt"), "200");
  // A head naming something other than a path of the local server is refused.
  nearLink_->send(encodeRelayFrame(RelayFrameType::requestHead, 77,
                                   R"({"method":"GET","path":"@example.org/a.txt","headers":{}})"));
  // The responder checks the path before it waits for a body, so the refusal does not depend on
  // this frame.
  nearLink_->send(encodeRelayFrame(RelayFrameType::requestEnd, 77));
  std::vector<std::string> frames;
  // Listening after the sends loses nothing, because the channel delivers once the loop runs.
  auto seen = nearLink_->incoming().listen([&](const std::string& m) { frames.push_back(m); });
  loop_.runUntil([&] { return !frames.empty(); });
  ASSERT_FALSE(frames.empty());
  auto frame = decodeRelayFrame(frames.front());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->type, 7);
  EXPECT_EQ(frame->id, 77u);
}

TEST_F(PeerBridgeTest, ClosingTheLinkAnswersWaitingRequests502) {
  // The far side stops answering: requests wait until the link goes.
  responder_->stop();
  auto http = std::make_unique<platform::http::HttpClient>();
  platform::http::Headers headers{{"Authorization", webdav::testing::basicAuth(kUser, kPassword)}};
  auto waiting = ui::start(http->send({"GET", base_url_ + "a.txt", headers, ""}));
  // Waits until the request is registered, so that the close below meets one that is really
  // waiting.
  loop_.runUntil([&] { return client_->pendingRequests() == 1; });
  ASSERT_EQ(client_->pendingRequests(), 1u);
  near_->close();
  ASSERT_TRUE(loop_.runUntil([&] { return waiting.isCompleted(); }));
  // Reads the result of a finished task, which is why completion is asserted first.
  auto response = waiting.await_resume();
  EXPECT_EQ(response.status, 502);
  EXPECT_EQ(response.body, kBridgeClosedText);
  // The client's kept-alive connection goes before the server does.
  http.reset();
  // TearDown stops the client and the responder again, so both have to bear a second stop().
  client_->stop();
  // The condition never holds, so this runs the loop for the full 200 ms and lets the closing work
  // finish.
  loop_.runUntil([&] { return false; }, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace app
