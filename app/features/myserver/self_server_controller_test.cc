// The own proxy server's controller driving a faked program over the real channel proxy and
// settings store, with a scripted router.
#include "app/features/myserver/self_server_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/features/myserver/my_server_fixture.h"
#include "app/features/myserver/self_server_configs.h"
#include "app/startup_services.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using Run = SelfServerRunState;
namespace keys = selfserverkeys;

// ssRepo works on the same store as the controller, so a test can plant settings before a call and
// read afterwards what the controller saved.
class SelfServerControllerTest : public testing::MyServerFixture {
 protected:
  SelfServerRepository ssRepo{repo()};

  // Uses at(), so asking for a start that never happened throws and fails the test.
  ui::Map startArgs(std::size_t index = 0) {
    return callsOf("startSelfServer").at(index).args.asMap();
  }
  void storeParams(const SelfServerParams& params) { finish(ssRepo.save(params)); }
};

// Has every key field filled, so a start with it goes straight to the daemon without making keys.
const SelfServerParams kComplete{
    .uuid = "u-1", .privateKey = "k", .publicKey = "p", .shortId = "ab", .port = 443};

// The store is empty here, so this one start passes through every stage: keys, LAN detection,
// saving, the daemon, the port mapping and the external address.
TEST_F(SelfServerControllerTest, FirstStartMakesKeysThenStartsMapsAndLearnsTheAddress) {
  daemonStarts("startSelfServer");
  run(proxy().start());

  const SelfServerState state = proxyState();
  EXPECT_EQ(state.run, Run::running);
  EXPECT_FALSE(state.busy);
  EXPECT_EQ(state.error, std::nullopt);
  // The fixed "4" and the [89ab] class are the version and variant digits of a random UUID.
  EXPECT_THAT(state.params.uuid,
              MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  EXPECT_THAT(state.params.shortId, MatchesRegex("[0-9a-f]{16}"));
  EXPECT_EQ(state.params.privateKey, "priv");
  EXPECT_EQ(state.params.publicKey, "pub");
  EXPECT_EQ(state.params.lanSubnet, "192.168.1.0/24");
  // Compares the stored record with the state as a whole, so a field set in only one of them would
  // show.
  EXPECT_EQ(run(ssRepo.load()), state.params) << "keys and LAN are saved";
  EXPECT_EQ(startArgs(),
            (ui::Map{{"config", buildSelfServerXrayConfig(state.params)}, {"port", 443}}));
  EXPECT_TRUE(ssRepo.wanted());
  // The order matters: the router must be found before it can be asked for a mapping, and its
  // external address is asked last.
  EXPECT_THAT(network_.calls,
              ElementsAre("discover", "add TCP 443 Orvandel Connect", "externalIp"));
  EXPECT_EQ(state.upnp,
            (UpnpResult{.ok = true, .externalIp = "203.0.113.7", .gatewayHost = "192.168.1.1"}));
  EXPECT_EQ(state.externalHost, "203.0.113.7");
  EXPECT_EQ(ssRepo.externalHost(), "203.0.113.7");
  EXPECT_EQ(proxy().currentLink(),
            buildSelfServerVlessLink(state.params, "203.0.113.7", std::string("Мой сервер")));
}

TEST_F(SelfServerControllerTest, KeyFailureEndsTheStartBeforeTheDaemon) {
  // An empty answer from the daemon stands for failed key generation. The start must end there,
  // since a configuration without keys would be of no use to the daemon.
  daemonKeys(ui::Map{});
  run(proxy().start());
  EXPECT_EQ(proxyState().run, Run::failed);
  EXPECT_EQ(proxyState().error, SelfServerError::keygenFailed);
  EXPECT_FALSE(proxyState().busy);
  EXPECT_TRUE(callsOf("startSelfServer").empty());
}

TEST_F(SelfServerControllerTest, DaemonRefusalsBecomeErrorKinds) {
  storeParams(kComplete);
  // The loop starts the same controller again after each failure, so it also shows that a failed
  // state does not block a new attempt. A code without an error kind of its own, such as
  // "nat_conflict", becomes startFailed.
  for (const auto& [code, error] : std::vector<std::pair<std::string, SelfServerError>>{
           {"no_helper", SelfServerError::noHelper},
           {"port_busy", SelfServerError::portBusy},
           {"start_failed", SelfServerError::startFailed},
           {"nat_conflict", SelfServerError::startFailed}}) {
    SCOPED_TRACE(code);
    daemonStarts("startSelfServer", code);
    run(proxy().start());
    EXPECT_EQ(proxyState().run, Run::failed);
    EXPECT_EQ(proxyState().error, error);
    // A refused start must not leave the server marked as wanted, or a later refresh would report
    // it as one that died.
    EXPECT_FALSE(ssRepo.wanted());
  }
  EXPECT_TRUE(network_.calls.empty()) << "a refused start asks no router";
}

TEST_F(SelfServerControllerTest, StartKeepsTheStoredLanWhenNoneIsDetected) {
  SelfServerParams params = kComplete;
  params.lanSubnet = "10.1.2.0/24";
  storeParams(params);
  // With no LAN detected, the stored subnet has to survive instead of being overwritten with
  // nothing.
  network_.lan.reset();
  daemonStarts("startSelfServer");
  run(proxy().start());
  EXPECT_EQ(proxyState().params.lanSubnet, "10.1.2.0/24");
}

TEST_F(SelfServerControllerTest, PortChangeOfARunningServerMovesTheMappingAndKeepsItWanted) {
  storeParams(kComplete);
  daemonStarts("startSelfServer");
  SelfServerParams changed = kComplete;
  changed.port = 8443;
  run(proxy().updateParams(changed));
  EXPECT_TRUE(callsOf("startSelfServer").empty()) << "a stopped server only saves";
  EXPECT_EQ(run(ssRepo.load()).port, 8443);

  // Pumping the loop gives any router work left behind by stop() a chance to run, so that the
  // empty list means something.
  run(proxy().stop());
  loop_.pump();
  EXPECT_TRUE(network_.calls.empty()) << "no router known and no mapping left: nothing is sent";

  // This start maps 8443. Its calls are cleared so that the list below holds only what the port
  // change causes.
  run(proxy().start());
  network_.calls.clear();
  changed.port = 9443;
  run(proxy().updateParams(changed));
  EXPECT_EQ(proxyState().run, Run::running);
  EXPECT_TRUE(ssRepo.wanted());
  // The old mapping goes before the new one is added. There is no second "discover", because the
  // start has already found the router.
  EXPECT_THAT(network_.calls,
              ElementsAre("delete TCP 8443", "add TCP 9443 Orvandel Connect", "externalIp"));
  // Index 1 is the restart caused by the port change; index 0 was the first start on 8443.
  EXPECT_EQ(*startArgs(1).find("port"), ui::Value(9443));
}

// The daemon reports no running server in the first two steps, so only the stored wanted flag
// differs. Wanted but not running means the server died, while not wanted means it was stopped.
TEST_F(SelfServerControllerTest, RefreshTellsADeadServerFromAStoppedOne) {
  finish(ssRepo.setWanted(true));
  run(proxy().refresh());
  EXPECT_EQ(proxyState().run, Run::failed);
  EXPECT_EQ(proxyState().error, SelfServerError::startFailed);

  finish(ssRepo.setWanted(false));
  run(proxy().refresh());
  EXPECT_EQ(proxyState().run, Run::stopped);
  EXPECT_EQ(proxyState().error, std::nullopt);

  daemonStatus("running");
  run(proxy().refresh());
  // refresh() spawns the address probe without waiting for it, so the loop has to run until the
  // host arrives.
  loop_.runUntil([&] { return !proxyState().busy && proxyState().externalHost; });
  EXPECT_EQ(proxyState().run, Run::running);
  EXPECT_THAT(network_.calls, ElementsAre("discover", "externalIp")) << "no mapping asked";
}

TEST_F(SelfServerControllerTest, AutostartSwitchStartsButNeverStops) {
  storeParams(kComplete);
  daemonStarts("startSelfServer");
  // Switching autostart on also starts the server at once, while switching it off changes only the
  // stored flag. Reading the provider after each switch shows that its cached value was
  // invalidated.
  run(proxy().setAutostart(true));
  EXPECT_TRUE(container().read(selfServerAutostartProvider));
  EXPECT_EQ(proxyState().run, Run::running);
  run(proxy().setAutostart(false));
  EXPECT_FALSE(container().read(selfServerAutostartProvider));
  EXPECT_EQ(proxyState().run, Run::running);
  EXPECT_EQ(callsOf("stopSelfServer").size(), 0u);
}

TEST_F(SelfServerControllerTest, AutostartAdoptsARunningServerAndSkipsIncompleteParameters) {
  // The flag alone is not enough: with no keys stored, the daemon is not even asked for its
  // status.
  finish(ssRepo.setAutostart(true));
  run(proxy().autostartIfEnabled());
  EXPECT_TRUE(callsOf("selfServerStatus").empty()) << "without keys nothing is asked";

  storeParams(kComplete);
  // A server that already runs is taken over as it is, with no second start and no calls to the
  // router.
  daemonStatus("running");
  run(proxy().autostartIfEnabled());
  EXPECT_EQ(proxyState().run, Run::running);
  EXPECT_TRUE(callsOf("startSelfServer").empty());
  EXPECT_TRUE(network_.calls.empty());
}

TEST_F(SelfServerControllerTest, AppStartBringsUpTheServersWhoseAutostartIsOn) {
  storeParams(kComplete);
  finish(ssRepo.saveWg({.privateKey = "wk", .publicKey = "wp"}));
  daemonStarts("startSelfServer");
  daemonStarts("startSelfServerWg");
  auto startup = container().read(selfServerStartupProvider);
  // Both servers have complete parameters here, but neither flag is set, so neither may start.
  run(startup->proxyAutostartIfEnabled());
  run(startup->wireGuardAutostartIfEnabled());
  EXPECT_TRUE(callsOf("startSelfServer").empty());
  EXPECT_TRUE(callsOf("startSelfServerWg").empty());

  finish(ssRepo.setWgAutostart(true));
  run(startup->wireGuardAutostartIfEnabled());
  EXPECT_EQ(callsOf("startSelfServerWg").size(), 1u);
  EXPECT_EQ(container().read(selfServerWgControllerProvider).run, Run::running);
  EXPECT_TRUE(callsOf("startSelfServer").empty()) << "each server has its own flag";
}

TEST_F(SelfServerControllerTest, LinkNeedsKeysAndAHostAndFollowsTheManualHost) {
  // Without a gateway no address can be learned behind the test's back, so the typed host is the
  // only source.
  network_.gateway.reset();
  EXPECT_EQ(proxy().currentLink(), std::nullopt);
  storeParams(kComplete);
  // ready() brings the stored parameters into the state. The keys are there now, and only the host
  // is still missing.
  run(proxy().ready());
  EXPECT_EQ(proxy().currentLink(), std::nullopt);
  run(proxy().setManualHost("  home.example  "));
  EXPECT_EQ(proxy().currentLink(), buildSelfServerVlessLink(kComplete, "home.example"));
  EXPECT_EQ(ssRepo.externalHost(), "home.example");
  // A blank host removes both the stored value and the link.
  run(proxy().setManualHost(" "));
  EXPECT_EQ(proxy().currentLink(), std::nullopt);
  EXPECT_EQ(ssRepo.externalHost(), std::nullopt);

  run(proxy().recheck());
  EXPECT_EQ(proxyState().upnp, (UpnpResult{.ok = false, .error = kUpnpNoGateway}));
  EXPECT_EQ(proxyState().externalHost, std::nullopt) << "no echo answer either";
}

TEST_F(SelfServerControllerTest, CarrierNatAddressOfTheRouterWinsOverATypedHost) {
  storeParams(kComplete);
  run(proxy().setManualHost("203.0.113.9"));
  EXPECT_FALSE(behindCgnat(proxyState()));
  network_.routerAddress = "100.64.3.4";
  run(proxy().recheck());
  EXPECT_TRUE(behindCgnat(proxyState()));

  // A refused mapping is reported in the state but does not fail the start, as the server itself
  // is up.
  network_.mappingAccepted = false;
  daemonStarts("startSelfServer");
  run(proxy().start());
  EXPECT_EQ(proxyState().upnp.error, kUpnpMappingRefused);
  EXPECT_EQ(proxyState().run, Run::running);
}

TEST_F(SelfServerControllerTest, AMappingLeftByACrashGoesAtTheNextStopOrStart) {
  storeParams(kComplete);
  // Plants the trace of a crash: the store remembers a mapping for 8443 while the parameters say
  // 443.
  finish(ssRepo.setMappedPort(keys::kMappedPort, 8443));
  run(proxy().stop());
  // The router work of a plain stop() goes on after the call returns, so the test waits for the
  // three calls.
  loop_.runUntil([&] { return network_.calls.size() >= 3; });
  EXPECT_THAT(network_.calls, ElementsAre("discover", "delete TCP 443", "delete TCP 8443"))
      << "a fresh controller still asks the router";
  EXPECT_EQ(ssRepo.mappedPort(keys::kMappedPort), std::nullopt);

  finish(ssRepo.setMappedPort(keys::kMappedPort, 8443));
  network_.calls.clear();
  daemonStarts("startSelfServer");
  run(proxy().start());
  // Before a start only the leftover 8443 is deleted, since 443 is about to be mapped anyway. The
  // router is known from the stop above, so there is no new "discover".
  EXPECT_THAT(network_.calls,
              ElementsAre("delete TCP 8443", "add TCP 443 Orvandel Connect", "externalIp"));
  EXPECT_EQ(ssRepo.mappedPort(keys::kMappedPort), 443);
  // Unlike the plain stop above, stop(true) is checked directly after the call, with no wait on
  // the loop.
  run(proxy().stop(true));
  EXPECT_EQ(ssRepo.mappedPort(keys::kMappedPort), std::nullopt);
}

}  // namespace
}  // namespace app
