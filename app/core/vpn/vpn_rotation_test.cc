/*
 * Drives rotation, repair and the whitelist switch through the real choice and controller, and
 * checks the stored selection, the active server and the calls on the platform channel. Hosts
 * answer only where a test says so, and the service refuses connections, so fresh configurations
 * and server weights are never obtained. Each test adds servers, stores a selection and then runs
 * the tasks one at a time to completion.
 */
#include "app/core/vpn/vpn_rotation.h"

#include <gtest/gtest.h>

#include "app/core/routing/fake_tcp_network.h"
#include "app/core/routing/routing_test_support.h"
#include "app/features/providers/auto_choice_providers.h"
#include "app/core/network/billing_api_service.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_side_fixture.h"
#include "tests/support/loopback_http_server.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using app::testing::hysteria2;
using app::testing::vless;

// A ref that lives as long as the container.
const ui::Provider<ui::Ref*> refOfContainer([](ui::Ref& ref) { return &ref; });

// The real automatic choice and rotation over the settings store, with hosts answering on a
// network without sockets and a service that cannot be reached.
class VpnRotationTest : public testing::VpnSideFixture {
 protected:
  VpnRotationTest() {
    // A loopback port that refuses makes requests to the service fail, so repairs here take the
    // path without renewal.
    const std::string refused =
        "https://127.0.0.1:" + std::to_string(test_support::refusingLoopbackPort());
    auto api = std::make_shared<BillingApiService>(BillingApiTransport::create({refused, refused}));
    // An empty owner with a raw pointer gives a shared_ptr that does not delete: the fixture keeps
    // ownership of the network and, below, of the repository.
    std::shared_ptr<platform::net::TcpNetwork> network(std::shared_ptr<void>(), &network_);
    auto repo = std::shared_ptr<RoutingRepository>(std::shared_ptr<void>(), repo_.get());
    container_ = std::make_unique<ui::ProviderContainer>(std::vector<ui::Override>{
        routingRepositoryProvider.overrideWithValue(repo),
        serverRepositoryProvider.overrideWithValue(serverRepo_),
        vpnPlatformChannelProvider.overrideWithValue(channel_),
        billingApiServiceProvider.overrideWithValue(api), tcpNetworkProvider.overrideWithValue(network),
        autoChoiceOverride()});
    // A foreign host answers by default, so repair does not turn into a whitelist switch unless a
    // test replaces the network.
    network_.answer("1.1.1.1", 20ms);
  }

  VpnRotation& rotation() {
    // Built on first use and kept, since the rotated-away set and the repair counter must carry
    // over between calls in a test. As a member of this class it is destroyed before the base
    // fixture's container, whose ref it holds.
    if (!rotation_) rotation_ = std::make_unique<VpnRotation>(*container().read(refOfContainer));
    return *rotation_;
  }
  // Runs the task to its end: real I/O for the service, virtual time for the hosts.
  template <class T>
  T run(ui::Task<T> task) {
    ui::Future<T> future = ui::start(std::move(task));
    // Bounds a task that hangs: 2000 rounds of 50 ms pump at most 100 seconds, well beyond the 4
    // second connect limit.
    for (int i = 0; i < 2000 && !future.isCompleted(); ++i) {
      loop_.runUntil([&] { return future.isCompleted(); }, 1ms);
      loop_.pump(50ms);
    }
    EXPECT_TRUE(future.isCompleted());
    return future.await_resume();
  }
  void select(std::string selection) {
    std::optional<std::string> value = std::move(selection);
    run(container().read(defaultServerIdProvider.notifier())->set(std::move(value)));
  }
  // Servers on hosts that answer in 40 ms.
  void serve(const std::vector<Server>& servers) {
    addServers(servers);
    for (const Server& server : servers) network_.answer(server.address(), 40ms);
  }
  std::optional<std::string> active() { return controller().activeOutboundId(); }

  testing::FakeTcpNetwork network_;
  std::unique_ptr<VpnRotation> rotation_;
};

TEST_F(VpnRotationTest, SecondRepairOfTheSamePickMarksItDeadAndReconnectsWithoutIt) {
  // One host, so that every fresh choice gives the same pick until it is avoided.
  serve({vless("managed-1", "a.test"), hysteria2("managed-2", "a.test")});
  select("__auto_foreign__");
  run(controller().connect());
  tunnelIs("connected");
  const std::string first = *active();

  // The first repair stops and restarts the tunnel but renews nothing, hence false with the same
  // server and no dead mark.
  EXPECT_FALSE(run(rotation().repairConnection()));
  EXPECT_EQ(active(), first);
  EXPECT_TRUE(container().read(serverLivenessProvider).empty());

  EXPECT_TRUE(run(rotation().repairConnection()));
  // The dead mark is spawned without being awaited, so it needs time to land before the list is
  // read.
  settle();
  EXPECT_EQ(container().read(serverLivenessProvider), std::vector<std::string>{first});
  EXPECT_NE(active(), first);
  EXPECT_TRUE(active().has_value());
}

// Nothing was up and nothing was renewed, so neither reason for a connect holds.
TEST_F(VpnRotationTest, RepairOfADownTunnelWithoutFreshConfigurationDoesNotConnect) {
  serve({vless("managed-1", "a.test")});
  select("managed-1");
  EXPECT_FALSE(run(rotation().repairConnection()));
  EXPECT_TRUE(callsOf("startVpn").empty());
}

TEST_F(VpnRotationTest, RotationPrefersAnotherProtocolAndRestartsWhenAllWereTried) {
  serve({vless("v1", "a.test"), vless("v2", "b.test"), hysteria2("h3", "c.test")});
  select("__auto_foreign__");
  // Gives the rotation a current server without starting a tunnel. The first call then avoids v1
  // and, by protocol, v2, which leaves h3.
  controller().setLastAuto("v1");
  EXPECT_EQ(run(rotation().rotateToNextForeignServer()), "h3");
  // v1 and h3 were rotated away; only v2 is left, though of the first protocol.
  EXPECT_EQ(run(rotation().rotateToNextForeignServer()), "v2");
  // Every server was tried: the set starts again from v2 alone.
  EXPECT_EQ(run(rotation().rotateToNextForeignServer()), "h3");
}

// With a fixed selection rotation has to store its pick, or the next connect would go back to the
// old server.
TEST_F(VpnRotationTest, RotationUnderAFixedSelectionMakesThePickTheSelection) {
  serve({vless("v1", "a.test"), hysteria2("h2", "b.test")});
  select("v1");
  EXPECT_EQ(run(rotation().rotateToNextForeignServer()), "h2");
  EXPECT_EQ(container().read(defaultServerIdProvider), "h2");
  // Nothing was rotated away any more: v1 is a candidate again.
  EXPECT_EQ(run(rotation().rotateToNextForeignServer()), "v1");
}

// The refusal comes before the stop, so a tunnel on a fixed server is left running.
TEST_F(VpnRotationTest, ReconnectAvoidingNeedsAnAutomaticSelection) {
  serve({vless("v1", "a.test")});
  select("v1");
  EXPECT_FALSE(run(rotation().reconnectAvoiding("v1", std::nullopt)));
  EXPECT_TRUE(callsOf("stopVpn").empty());
}

TEST_F(VpnRotationTest, FailedServersCountAgainstTheirGroupUnlessProxiesOrRestricted) {
  serve({vless("v1", "a.test"), vless("p2", "b.test"), vless("v3", "c.test")});
  // The blanks check trimming: the failure must be counted under "Europe".
  run(repo_->setServerGroup("v1", " Europe "));
  run(repo_->setServerGroup("p2", "Europe"));
  run(repo_->setServerGroup("v3", "Europe"));
  run(repo_->addProxyServerId("p2"));
  select("__auto_foreign__");
  // A reference, so it follows the counters through the reconnects and shows the reset done in
  // place.
  AutoAttempts& attempts = container().read(autoChoiceProvider)->attempts();

  EXPECT_TRUE(run(rotation().reconnectAvoiding("v1", std::nullopt)));
  EXPECT_TRUE(run(rotation().reconnectAvoiding("p2", std::nullopt)));
  EXPECT_TRUE(run(rotation().reconnectAvoiding("v3", std::string("Europe"))));
  // Three reconnects raise autoAttempt to 3, but just v1 counts for the group: p2 is a proxy and
  // v3 was reconnected with a group restriction.
  EXPECT_EQ(attempts.groupFailures, (decltype(attempts.groupFailures){{"Europe", 1}}));
  EXPECT_EQ(attempts.autoAttempt, 3);
  rotation().resetAutoAttempt();
  EXPECT_EQ(attempts.autoAttempt, 0);
  EXPECT_TRUE(attempts.groupFailures.empty());
}

TEST_F(VpnRotationTest, OnlyDomesticSitesReachableSwitchesToAWhitelistServerAndBack) {
  serve({vless("v1", "a.test"), vless("w2", "b.test"), hysteria2("w3", "c.test"),
         hysteria2("w4", "d.test")});
  run(repo_->addWhitelistServerId("w2"));
  run(repo_->addWhitelistServerId("w3"));
  run(repo_->addWhitelistServerId("w4"));
  // A group selection counts as automatic here, which the switch requires.
  select("__group__:x");

  // Foreign resolvers answer: no switch.
  EXPECT_FALSE(run(rotation().maybeSwitchToWhitelist()));
  network_ = testing::FakeTcpNetwork();
  for (const char* host : {"a.test", "b.test", "c.test", "d.test"}) network_.answer(host, 40ms);
  // Neither foreign nor domestic sites: the desktop names no network, so no switch.
  EXPECT_FALSE(run(rotation().maybeSwitchToWhitelist()));

  network_.answer("vk.com", 30ms);
  EXPECT_TRUE(run(rotation().maybeSwitchToWhitelist()));
  const std::optional<std::string> picked = container().read(defaultServerIdProvider);
  // w2 is whitelisted too but drops out because Hysteria2 candidates exist; either of the other
  // two may be picked.
  EXPECT_TRUE(picked == "w3" || picked == "w4") << picked.value_or("none");
  EXPECT_TRUE(rotation().whitelistMode());
  // The two refused switches before this one must not have started the tunnel.
  EXPECT_EQ(callsOf("startVpn").size(), 1u);

  // Neither foreign host answers yet, so the whitelist server stays selected.
  EXPECT_FALSE(run(rotation().maybeReturnFromWhitelist()));
  network_.answer("8.8.8.8", 20ms);
  EXPECT_TRUE(run(rotation().maybeReturnFromWhitelist()));
  EXPECT_EQ(container().read(defaultServerIdProvider), "__auto_foreign__");
  EXPECT_FALSE(rotation().whitelistMode());
}

}  // namespace
}  // namespace app
