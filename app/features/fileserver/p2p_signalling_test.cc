// What a peer signals reaches the WebRTC stack only when it makes sense: hostile signals end
// the session they name and no other. Runs the real stack (webrtcbin); nothing connects.

#include <gtest/gtest.h>

#include "app/features/fileserver/gst_leak_suppressions.h"
#include "app/features/fileserver/p2p_session_manager.h"
#include "ui/loop/future.h"

namespace app {
namespace {

// Drives a manager through onSignal and ensureBridge alone and judges it by the signals it sends
// and by its peer records.
class P2pSignallingTest : public ::testing::Test {
 protected:
  P2pSignallingTest() {
    P2pSessionManager::Options options;
    // The true tells the manager the signal went out; with false, ensureIceServers would give up
    // at once instead of waiting for an answer.
    options.sendSignal = [this](const boost::json::object& signal) {
      sent_.push_back(signal);
      return true;
    };
    // Asked for when a remote channel opens, which does not happen here, so the number does not
    // matter.
    options.localPort = [] { return 1; };
    manager_ = std::make_shared<P2pSessionManager>(store_, std::move(options));
    manager_->setMyDevice("d5");
  }
  // Runs while the loop still exists, and closes sessions a test left open.
  ~P2pSignallingTest() override { run(manager_->stopAll()); }

  template <class T>
  T run(ui::Task<T> task) {
    auto done = ui::start(std::move(task));
    EXPECT_TRUE(loop_.runUntil([&] { return done.isCompleted(); }, std::chrono::seconds(20)));
    return done.await_resume();
  }

  // A real offer, made by a session of our own.
  std::string realOffer() {
    std::vector<boost::json::object> signals;
    auto offerer = std::make_shared<WebRtcSession>(
        "d5", [&](const boost::json::object& s) { return signals.push_back(s), true; },
        std::vector<boost::json::object>{}, platform::webrtc::createPeerConnection);
    run(offerer->start());
    // The signals are copies, so the description outlives the closed session and can be offered
    // under several device names.
    offerer->close();
    for (auto& signal : signals) {
      if (signal.at("kind") == "offer") return std::string(signal.at("sdp").as_string());
    }
    return "";
  }

  // Returns once the offer is accepted or refused; the wait for the channel goes on in the
  // background. Key order plays no part in taking an offer, so "d1" and "d9" both serve against
  // "d5".
  void offer(const std::string& from, const std::string& sdp) {
    run(manager_->onSignal({{"kind", "offer"}, {"from", from}, {"sdp", sdp}, {"type", "offer"}}));
  }
  void ice(const std::string& from, const std::string& candidate) {
    run(manager_->onSignal({{"kind", "ice"},
                            {"from", from},
                            {"candidate", candidate},
                            {"sdpMid", nullptr},
                            {"sdpMLineIndex", 0}}));
  }
  // A closed session can stay in its record, so having one is not enough.
  bool sessionOpen(const std::string& device) {
    auto* peer = manager_->peer(device);
    return peer && peer->session && !peer->session->closed();
  }

  // Virtual, so that pauses of 30 minutes and 900 seconds need not be sat through. Declared first
  // and so destroyed last, after the manager that uses it.
  ui::Loop loop_{ui::LoopClock::virtualTime};
  std::shared_ptr<PeerCandidateStore> store_ = std::make_shared<PeerCandidateStore>();
  std::vector<boost::json::object> sent_;
  std::shared_ptr<P2pSessionManager> manager_;
};

TEST_F(P2pSignallingTest, HostileSignalsEndOnlyTheSessionTheyName) {
  // An empty list counts as an answer. Without it the first offer would ask for servers, wait 4
  // seconds and be dropped.
  run(manager_->onSignal({{"kind", "turn"}, {"iceServers", boost::json::array{}}}));
  auto sdp = realOffer();
  ASSERT_FALSE(sdp.empty());
  offer("d1", sdp);
  ASSERT_TRUE(sessionOpen("d1"));
  // The same form as the bad candidates below, with an ordinary LAN address, to show that the
  // address is what gets those refused.
  ice("d1", "candidate:1 1 UDP 2122252543 10.77.0.1 40000 typ host");
  EXPECT_TRUE(sessionOpen("d1"));

  offer("d2", "v=0 this is not a session description");
  EXPECT_FALSE(sessionOpen("d2"));

  // In turn loopback, multicast, the unspecified address, a host name and IPv6 loopback. One
  // device for each, since a refusal closes the session; "d5" is left out as the manager's own
  // key.
  const std::vector<std::pair<std::string, std::string>> hostile = {
      {"d3", "candidate:1 1 UDP 2122252543 127.0.0.1 40000 typ host"},
      {"d4", "candidate:1 1 UDP 2122252543 224.0.0.251 5353 typ host"},
      {"d6", "candidate:1 1 UDP 2122252543 0.0.0.0 40000 typ host"},
      {"d7", "candidate:1 1 UDP 2122252543 printer.local 40000 typ host"},
      {"d8", "candidate:1 1 UDP 2122252543 ::1 40000 typ host"},
  };
  for (const auto& [device, candidate] : hostile) {
    offer(device, sdp);
    // Without this check, a session that never opened would pass for one the candidate had closed.
    ASSERT_TRUE(sessionOpen(device)) << device;
    ice(device, candidate);
    EXPECT_FALSE(sessionOpen(device)) << candidate;
  }

  offer("d9", sdp);
  // Fills the allowance exactly, with a different address each time: the last candidate within the
  // limit must leave the session open.
  for (int i = 0; i < WebRtcSession::kMaxRemoteCandidates; ++i) {
    ice("d9", "candidate:" + std::to_string(i) + " 1 UDP 2122252543 10.77.1." +
                  std::to_string(i + 1) + " 40000 typ host");
  }
  EXPECT_TRUE(sessionOpen("d9"));
  // Nothing is wrong with this address; it is one candidate too many.
  ice("d9", "candidate:99 1 UDP 2122252543 10.77.2.1 40000 typ host");
  EXPECT_FALSE(sessionOpen("d9"));

  // Asked last, after the other sessions were refused, to show that "d1" was not touched by them.
  EXPECT_TRUE(sessionOpen("d1"));
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Throws on a signal without "kind", so what the manager sends must carry one.
std::size_t count(const std::vector<boost::json::object>& sent, std::string_view kind) {
  return std::count_if(sent.begin(), sent.end(),
                       [&](const auto& signal) { return signal.at("kind").as_string() == kind; });
}

// "d5" is smaller than "d9" and would offer, but the attempt stops earlier, at the ICE list that
// does not come.
TEST_F(P2pSignallingTest, AnUnansweredIceRequestPausesPeerToPeerUntilTheRelayAnswers) {
  auto first = ui::start(manager_->ensureBridge("d9"));
  // Exactly kIceWait, enough for the timer to fire and start the pause.
  loop_.pump(std::chrono::seconds(4));
  ASSERT_TRUE(first.isCompleted());
  EXPECT_FALSE(first.await_resume());
  EXPECT_EQ(count(sent_, "turn"), 1u);
  EXPECT_FALSE(manager_->available());
  EXPECT_FALSE(run(manager_->ensureBridge("d9")));
  EXPECT_EQ(count(sent_, "turn"), 1u) << "no request while paused";
  // The pause ends at 30 minutes sharp, as available() compares with "at least".
  loop_.pump(std::chrono::minutes(30));
  EXPECT_TRUE(manager_->available());
  // A late answer ends a pause at once.
  auto again = ui::start(manager_->ensureBridge("d9"));
  loop_.pump(std::chrono::seconds(4));
  EXPECT_FALSE(manager_->available());
  // The request has already timed out, so this answer wakes nobody; it stores the list and clears
  // the mark of the silence.
  run(manager_->onSignal({{"kind", "turn"}, {"iceServers", boost::json::array{}}}));
  EXPECT_TRUE(manager_->available());
}

TEST_F(P2pSignallingTest, TheSmallerKeyOffersAndTheOtherOnlyInvites) {
  run(manager_->onSignal({{"kind", "turn"}, {"iceServers", boost::json::array{}}}));
  // As strings "d9" is larger than "d10", though 9 is less than 10, so this side must invite.
  manager_->setMyDevice("d9");
  EXPECT_FALSE(run(manager_->ensureBridge("d10")));
  EXPECT_EQ(count(sent_, "invite"), 1u);
  EXPECT_EQ(count(sent_, "offer"), 0u);
  // An invite reaching the larger key is ignored.
  run(manager_->onSignal({{"kind", "invite"}, {"from", "d10"}}));
  EXPECT_EQ(count(sent_, "offer"), 0u);
}

TEST_F(P2pSignallingTest, AnOfferThatNeverOpensCoolsThePeerDownFor900Seconds) {
  run(manager_->onSignal({{"kind", "turn"}, {"iceServers", boost::json::array{}}}));
  // Now the smaller string, so this side offers.
  manager_->setMyDevice("d10");
  // Started rather than run to its end, because the test has to act while the attempt waits for
  // its channel.
  auto attempt = ui::start(manager_->ensureBridge("d9"));
  ASSERT_TRUE(loop_.runUntil([&] { return count(sent_, "offer") == 1; }));
  // A second call while the first waits gives nothing and sends nothing.
  EXPECT_FALSE(run(manager_->ensureBridge("d9")));
  // Lets kChannelWait run out; the timeout drops the peer with a cooldown.
  loop_.pump(std::chrono::seconds(10));
  ASSERT_TRUE(loop_.runUntil([&] { return attempt.isCompleted(); }));
  EXPECT_FALSE(attempt.await_resume());
  // The record has to outlive the drop, as the cooldown is kept in it.
  ASSERT_TRUE(manager_->peer("d9") && manager_->peer("d9")->retryAfter);
  EXPECT_FALSE(run(manager_->ensureBridge("d9")));
  EXPECT_EQ(count(sent_, "offer"), 1u);
  // Counted from after retryAfter was set, so the time is reached and the peer may be tried again.
  loop_.pump(std::chrono::seconds(900));
  auto retry = ui::start(manager_->ensureBridge("d9"));
  EXPECT_TRUE(loop_.runUntil([&] { return count(sent_, "offer") == 2; }));
  // Lets the second attempt time out as well, so that it is not left waiting when the fixture is
  // torn down.
  loop_.pump(std::chrono::seconds(10));
  loop_.runUntil([&] { return retry.isCompleted(); });
}

TEST_F(P2pSignallingTest, ByeLeavesNoCooldownAndUnreachableBlocksFor900Seconds) {
  run(manager_->onSignal({{"kind", "turn"}, {"iceServers", boost::json::array{}}}));
  offer("d1", realOffer());
  run(manager_->onSignal({{"kind", "bye"}, {"from", "d1"}}));
  // The record stays after a "bye"; what must be gone is its session and any cooldown.
  ASSERT_TRUE(manager_->peer("d1"));
  EXPECT_FALSE(manager_->peer("d1")->session);
  EXPECT_FALSE(manager_->peer("d1")->retryAfter);
  run(manager_->onSignal({{"kind", "unreachable"}, {"to", "d1"}}));
  // Can be compared exactly because virtual time does not move between the signal and this line.
  EXPECT_EQ(manager_->peer("d1")->retryAfter, loop_.now() + std::chrono::seconds(900));
  // Makes this side the one that offers. As "d5" it would at most invite "d1", and the missing
  // offer below would prove nothing about the cooldown.
  manager_->setMyDevice("d0");
  EXPECT_FALSE(run(manager_->ensureBridge("d1")));
  EXPECT_EQ(count(sent_, "offer"), 0u);
}

}  // namespace
}  // namespace app
