/*
 * Checks the order of candidates, the backoff steps, the pause and the address filter through the
 * store's public methods. Tests note endpoints and outcomes, then compare the keys candidatesFor
 * returns, so an empty list means each way is backing off. Time is virtual: pumping the loop moves
 * the clock the store reads, and no test waits for real.
 */
#include "app/features/fileserver/peer_candidate_store.h"

#include <gtest/gtest.h>

namespace app {
namespace {

using namespace std::chrono_literals;

class PeerCandidateStoreTest : public ::testing::Test {
 protected:
  std::vector<std::string> keysFor(const std::string& peer,
                                   const std::vector<std::string>& relays = {}) {
    std::vector<std::string> keys;
    for (const auto& c : store_.candidatesFor(peer, relays)) keys.push_back(c.key);
    return keys;
  }
  // Has to build the same key as the store does for this endpoint, or noted results would miss its
  // health entry.
  PeerCandidate direct(const std::string& endpoint) {
    return {PeerRoute::direct, "http://" + endpoint + "/", "direct:" + endpoint};
  }

  ui::Loop loop_{ui::LoopClock::virtualTime};
  PeerCandidateStore store_;
};

TEST_F(PeerCandidateStoreTest, DirectBeforeTunnelFastestFirstThenBridgeAndRelays) {
  store_.noteDirectEndpoints("d2", {"10.0.0.5:8080", "t:10.8.0.2:8080", "192.168.1.4:8080"});
  store_.noteSuccess("d2", direct("10.0.0.5:8080"), 40, false);
  store_.noteBridgeEndpoint("d2", "127.0.0.1:5000");
  EXPECT_EQ(keysFor("d2", {"https://r1.example/fs/t/d2/", "not a url"}),
            (std::vector<std::string>{"direct:10.0.0.5:8080", "direct:192.168.1.4:8080",
                                      "tunnel:10.8.0.2:8080", "bridge:127.0.0.1:5000",
                                      "relay:r1.example", "relay:not a url"}));
  auto first = store_.candidatesFor("d2", {}).front();
  EXPECT_EQ(first.toString(), "direct:10.0.0.5:8080 → http://10.0.0.5:8080/");
}

TEST_F(PeerCandidateStoreTest, FailuresBackAWayOffLongerEachTime) {
  store_.noteDirectEndpoints("d2", {"10.0.0.5:8080"});
  const std::chrono::seconds backoffs[] = {60s, 300s, 900s, 1800s, 1800s};
  for (auto backoff : backoffs) {
    store_.noteFailure("d2", direct("10.0.0.5:8080"));
    // One second before the end the way is still out; the next second lands exactly on the end,
    // where it is back. The second 1800 s in the list shows that the wait stops growing.
    loop_.pump(backoff - 1s);
    EXPECT_TRUE(keysFor("d2").empty()) << backoff.count();
    loop_.pump(1s);
    EXPECT_EQ(keysFor("d2").size(), 1u) << backoff.count();
  }
  store_.noteSuccess("d2", direct("10.0.0.5:8080"));
  store_.noteFailure("d2", direct("10.0.0.5:8080"));
  loop_.pump(60s);
  EXPECT_EQ(keysFor("d2").size(), 1u) << "a success starts the count again";
}

TEST_F(PeerCandidateStoreTest, OneRelayStaysAsTheLastResort) {
  const std::vector<std::string> relays{"https://r1/fs/t/d2/", "https://r2/fs/t/d2/"};
  PeerCandidate r1{PeerRoute::relay, relays[0], "relay:r1"};
  PeerCandidate r2{PeerRoute::relay, relays[1], "relay:r2"};
  store_.noteFailure("d2", r1);
  EXPECT_EQ(keysFor("d2", relays), std::vector<std::string>{"relay:r2"});
  // Now both relays are backing off, and the first in the list returns although it failed earlier
  // than the other.
  store_.noteFailure("d2", r2);
  EXPECT_EQ(keysFor("d2", relays), std::vector<std::string>{"relay:r1"});
}

// The streak runs 1, 0, 0, 1, 2 and reaches 3 with the last call, which starts the pause.
TEST_F(PeerCandidateStoreTest, RepeatedDirectFailuresPauseDirectWaysForTenPasses) {
  store_.noteDirectEndpoints("d2", {"10.0.0.5:8080"});
  store_.noteBridgeEndpoint("d2", "127.0.0.1:5000");
  store_.notePassResult(2, true);
  store_.notePassResult(0, true);   // resets the streak
  store_.notePassResult(5, false);  // changes nothing
  store_.notePassResult(2, true);
  store_.notePassResult(1, true);
  EXPECT_EQ(store_.directPause(), 0);
  store_.notePassResult(3, true);
  EXPECT_EQ(store_.directPause(), 10);
  EXPECT_EQ(keysFor("d2", {"https://r1/x/"}), std::vector<std::string>{"relay:r1"});
  // The failures reported here only count the pause down. They do not build a new streak, so the
  // direct address and the bridge are both back after the tenth pass.
  for (int i = 0; i < 10; ++i) store_.notePassResult(9, true);
  EXPECT_EQ(store_.directPause(), 0);
  EXPECT_EQ(keysFor("d2").size(), 2u);
}

TEST_F(PeerCandidateStoreTest, EndpointChangesResetOnlyThatPeersHealth) {
  store_.noteDirectEndpoints("d2", {"10.0.0.5:8080"});
  store_.noteDirectEndpoints("d3", {"10.0.0.6:8080"});
  store_.noteFailure("d2", direct("10.0.0.5:8080"));
  store_.noteFailure("d3", direct("10.0.0.6:8080"));
  store_.noteDirectEndpoints("d2", {"10.0.0.5:8080"});
  EXPECT_TRUE(keysFor("d2").empty()) << "the same list keeps the health";
  store_.noteDirectEndpoints("d2", {"10.0.0.5:8080", "10.0.0.7:8080"});
  EXPECT_EQ(keysFor("d2").size(), 2u);
  EXPECT_TRUE(keysFor("d3").empty());

  store_.noteDiscoveredEndpoint("d3", "192.168.1.9:8080");
  // The discovered address goes in front and the published one stays behind it.
  EXPECT_EQ(store_.exportEndpoints()["d3"],
            (std::vector<std::string>{"192.168.1.9:8080", "10.0.0.6:8080"}));
}

// A peer that names a loopback, link-local or unspecified address would send this device's
// sync to itself or to whatever listens there.
TEST_F(PeerCandidateStoreTest, LocalOnlyAddressesFromPeersAreRefused) {
  store_.noteDirectEndpoints("d2", {"127.0.0.1:8080", "t:127.0.0.5:80", "169.254.3.4:8080",
                                    "0.0.0.0:8080", "192.168.1.4:8080", "10.0.0.1:0"});
  EXPECT_EQ(store_.exportEndpoints()["d2"], std::vector<std::string>{"192.168.1.4:8080"});
  // A refused address leaves the stored list unchanged.
  store_.noteDiscoveredEndpoint("d2", "127.0.0.1:8080");
  store_.importEndpoints({{"d3", {"127.0.0.1:8080"}}, {"d4", {"t:10.8.0.3:8080"}}});
  auto stored = store_.exportEndpoints();
  EXPECT_EQ(stored["d2"], std::vector<std::string>{"192.168.1.4:8080"});
  // d3 had nothing acceptable, so the import must not leave an empty entry behind.
  EXPECT_FALSE(stored.contains("d3"));
  EXPECT_EQ(stored["d4"], std::vector<std::string>{"t:10.8.0.3:8080"});
}

}  // namespace
}  // namespace app
