// The own WireGuard server's controller and its devices, over a faked program and router.
#include "app/features/myserver/self_server_wg_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/features/myserver/my_server_fixture.h"
#include "app/features/myserver/self_server_configs.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using Run = SelfServerRunState;

class SelfServerWgControllerTest : public testing::MyServerFixture {
 protected:
  SelfServerWgControllerTest() {
    // Each request for keys gives a new pair, as the daemon does.
    EXPECT_CALL(platform_.method(testing::kVpnChannel, "selfServerWgGenKeys"), Call)
        .Times(::testing::AnyNumber())
        .WillRepeatedly([this](const ui::Value&) -> ui::Value {
          // The counter rises before use, so the first request gives "priv1" and "pub1". The
          // number in a key therefore tells which request made it, which the tests use to see who
          // asked and how often.
          const std::string n = std::to_string(++keyPairs_);
          return ui::Map{{"privateKey", "priv" + n}, {"publicKey", "pub" + n}};
        });
  }

  // Keeps the order of the list instead of sorting, so a test can see that a reused address
  // belongs to the device added last.
  std::vector<std::string> addresses() {
    std::vector<std::string> found;
    for (const auto& peer : wgState().params.peers) found.push_back(peer.address);
    return found;
  }

  SelfServerRepository ssRepo{repo()};
  int keyPairs_ = 0;
};

TEST_F(SelfServerWgControllerTest, StartHandsTheDaemonTheConfigurationAndMapsUdp) {
  daemonStarts("startSelfServerWg");
  run(wg().start());
  const SelfServerWgState state = wgState();
  EXPECT_EQ(state.run, Run::running);
  // No keys were saved beforehand, so the start itself had to ask for the first pair.
  EXPECT_EQ(state.params.privateKey, "priv1");
  const auto calls = callsOf("startSelfServerWg");
  ASSERT_EQ(calls.size(), 1u);
  // The expected text is built from the state after the start, so this also shows that the new
  // keys were in the parameters before the daemon got them.
  EXPECT_EQ(calls[0].args.asMap(), (ui::Map{{"config", buildSelfServerWgConfig(state.params)},
                                            {"port", 51820},
                                            {"lan", "192.168.1.0/24"},
                                            {"wgnet", "10.66.0.0/24"},
                                            {"allowLan", true}}));
  EXPECT_TRUE(ssRepo.wgWanted());
  // The order matters: the router found by the search is needed for the mapping, and the external
  // address is asked for last.
  EXPECT_THAT(network_.calls,
              ElementsAre("discover", "add UDP 51820 Orvandel Connect WireGuard", "externalIp"));
  EXPECT_EQ(state.externalHost, "203.0.113.7");

  // Known codes map to their own error; "anything" stands for a code without a mapping and ends as
  // startFailed.
  for (const auto& [code, error] : std::vector<std::pair<std::string, SelfServerError>>{
           {"nat_conflict", SelfServerError::natConflict},
           {"port_busy", SelfServerError::portBusy},
           {"no_helper", SelfServerError::noHelper},
           {"anything", SelfServerError::startFailed}}) {
    SCOPED_TRACE(code);
    daemonStarts("startSelfServerWg", code);
    run(wg().start());
    EXPECT_EQ(wgState().run, Run::failed);
    EXPECT_EQ(wgState().error, error);
  }
}

TEST_F(SelfServerWgControllerTest, DevicesTakeTheFirstFreeAddressAndTheirOwnKeys) {
  // A blank name falls back to the address the device was given.
  auto first = run(wg().addPeer(" "));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "10.66.0.2");
  EXPECT_EQ(first->address, "10.66.0.2");
  EXPECT_EQ(first->privateKey, "priv1");
  // 32 bytes in base64 are 43 characters and one "=" of padding.
  EXPECT_THAT(first->presharedKey, MatchesRegex("[A-Za-z0-9+/]{43}="));
  EXPECT_FALSE(first->fullTunnel);
  ASSERT_TRUE(run(wg().addPeer("laptop")));
  EXPECT_THAT(addresses(), ElementsAre("10.66.0.2", "10.66.0.3"));
  run(wg().removePeer("pub1"));
  ASSERT_TRUE(run(wg().addPeer("phone")));
  EXPECT_THAT(addresses(), ElementsAre("10.66.0.3", "10.66.0.2"));
  EXPECT_EQ(run(ssRepo.loadWg()).peers, wgState().params.peers);
  EXPECT_TRUE(callsOf("startSelfServerWg").empty()) << "a stopped server is not started";

  // "pub2" is the laptop, at index 0 now that the first device is gone. The spaces around the new
  // name are trimmed.
  run(wg().renamePeer("pub2", "  work laptop "));
  run(wg().setPeerFullTunnel("pub2", true));
  EXPECT_EQ(wgState().params.peers[0].name, "work laptop");
  EXPECT_TRUE(wgState().params.peers[0].fullTunnel);

  run(wg().regenerateKeys());
  // The three devices took pairs 1 to 3 and the server was not started, so its own pair is the
  // fourth.
  EXPECT_EQ(wgState().params.privateKey, "priv4");
  EXPECT_EQ(run(ssRepo.loadWg()).peers, wgState().params.peers) << "devices keep their keys";
}

TEST_F(SelfServerWgControllerTest, FullRangeOrNoKeysAddNoDevice) {
  SelfServerWgParams full{.privateKey = "k", .publicKey = "p"};
  // Addresses .2 to .254 make 253 devices, which leaves no free one.
  for (int i = 2; i <= 254; ++i) full.peers.push_back({.address = "10.66.0." + std::to_string(i)});
  finish(ssRepo.saveWg(full));
  EXPECT_EQ(run(wg().addPeer("one too many")), std::nullopt);
  EXPECT_EQ(wgState().error, SelfServerError::keygenFailed);
  EXPECT_EQ(keyPairs_, 1) << "the daemon was asked first";
  EXPECT_EQ(run(ssRepo.loadWg()).peers.size(), 253u);
}

TEST_F(SelfServerWgControllerTest, ChangingDevicesOfARunningServerRestartsItRenamingDoesNot) {
  daemonStarts("startSelfServerWg");
  run(wg().start());
  auto device = run(wg().addPeer("phone"));
  ASSERT_TRUE(device);
  EXPECT_EQ(callsOf("startSelfServerWg").size(), 2u);
  EXPECT_EQ(callsOf("stopSelfServerWg").size(), 1u);
  // Leaves just the calls of the next restart in the list. It has no "discover", so the router
  // found by the first start is used again.
  network_.calls.clear();
  run(wg().removePeer(device->publicKey));
  EXPECT_EQ(callsOf("startSelfServerWg").size(), 3u);
  EXPECT_THAT(
      network_.calls,
      ElementsAre("delete UDP 51820", "add UDP 51820 Orvandel Connect WireGuard", "externalIp"));
  // A restart stops the server on its way, yet the wish to have it running must survive that.
  EXPECT_TRUE(ssRepo.wgWanted());
  run(wg().renamePeer("pub1", "x"));
  EXPECT_EQ(callsOf("startSelfServerWg").size(), 3u);
}

TEST_F(SelfServerWgControllerTest, DeviceFileWaitsForTheExternalHostAndRouteHintForTheRouter) {
  finish(ssRepo.saveWg({.privateKey = "k", .publicKey = "p"}));
  run(wg().ready());
  const WgPeer peer{.name = "phone", .privateKey = "dk", .address = "10.66.0.2"};
  // The server already has keys here, so the unknown external host is what holds the file back;
  // the start below learns it from the router.
  EXPECT_EQ(wg().peerConf(peer), std::nullopt);
  daemonStarts("startSelfServerWg");
  run(wg().start());
  EXPECT_EQ(wg().peerConf(peer), buildWgPeerConf(wgState().params, peer, "203.0.113.7"));
  EXPECT_EQ(run(wg().routeHint()),
            (std::optional(std::pair<std::string, std::string>("10.66.0.0/24", "192.168.1.20"))));
}

}  // namespace
}  // namespace app
