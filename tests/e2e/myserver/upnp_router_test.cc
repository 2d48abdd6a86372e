// The own servers' port mapping against miniupnpd as the home router: the router runs in a
// network namespace of its own, joined to the test's private namespace by a veth pair, and
// the test finds it by SSDP over that link only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "app/features/myserver/my_server_fixture.h"
#include "helper_harness.h"
#include "miniupnpd_router.h"

namespace app {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRouterLan = MiniupnpdRouter::kRouterLan;
constexpr const char* kOwnLan = MiniupnpdRouter::kOwnLan;
constexpr const char* kRouterWan = MiniupnpdRouter::kRouterWan;

class UpnpRouterTest : public testing::MyServerFixture {
 protected:
  void SetUp() override {
    // Root, private mount and network namespaces, or a skip that says why not.
    if (!privateNetworkError().empty()) GTEST_SKIP() << privateNetworkError();
    // Ports below 1024 are refused, as many routers do.
    router_ = std::make_unique<MiniupnpdRouter>(dir(), "1024-65535");
    if (const std::string skip = router_->setUp(); !skip.empty()) GTEST_SKIP() << skip;
    ASSERT_FALSE(HasFailure());

    // The real router side; the echo services are never asked.
    auto overrides = vpnSideOverrides();
    overrides.push_back(externalIpEchoServicesProvider.overrideWithValue({}));
    container_ = std::make_unique<ui::ProviderContainer>(std::move(overrides));
    daemonStarts("startSelfServer");
    daemonStarts("startSelfServerWg");
  }

  // Real answers, virtual waits: lets the router's packets in, then moves the clock on. The
  // real share is what a loaded machine needs to answer within the search's three seconds.
  template <class T>
  T drive(ui::Task<T> task) {
    auto result = ui::start(std::move(task));
    for (int i = 0; i < 400 && !result.isCompleted(); ++i) {
      loop_.runUntil([&] { return result.isCompleted(); }, 100ms);
      loop_.pump(250ms);
    }
    EXPECT_TRUE(result.isCompleted());
    return result.await_resume();
  }

  std::vector<std::string> forwardRules() { return router_->forwardRules(); }
  std::string leases() { return router_->leases(); }

  std::unique_ptr<MiniupnpdRouter> router_;
};

TEST_F(UpnpRouterTest, MappingsAreInTheRoutersRulesWithTheirDescriptionsUntilTheStop) {
  drive(wg().start());
  const SelfServerWgState state = wgState();
  EXPECT_EQ(state.run, SelfServerRunState::running);
  EXPECT_EQ(state.upnp,
            (UpnpResult{.ok = true, .externalIp = kRouterWan, .gatewayHost = kRouterLan}));
  EXPECT_EQ(state.externalHost, kRouterWan);
  EXPECT_EQ(drive(wg().routeHint()),
            (std::optional(std::pair<std::string, std::string>("10.66.0.0/24", kOwnLan))));
  drive(proxy().updateParams({.port = 8443}));
  drive(proxy().start());
  EXPECT_TRUE(proxyState().upnp.ok);
  EXPECT_THAT(
      forwardRules(),
      ::testing::ElementsAre("-A MINIUPNPD -d 10.77.0.2/32 -p udp -m udp --dport 51820 -j ACCEPT",
                             "-A MINIUPNPD -d 10.77.0.2/32 -p tcp -m tcp --dport 8443 -j ACCEPT"));
  EXPECT_THAT(leases(), ::testing::MatchesRegex(
                            "UDP:51820:10\\.77\\.0\\.2:51820:[0-9]+:Orvandel Connect WireGuard\n"
                            "TCP:8443:10\\.77\\.0\\.2:8443:[0-9]+:Orvandel Connect\n"));

  drive(proxy().stop(true));
  drive(wg().stop());
  // The removal runs on after the stop returns; it ends by forgetting the mapped port.
  EXPECT_TRUE(
      loop_.runUntil([&] { return !store().containsKey(selfserverkeys::kWgMappedPort); }, 5s));
  finish(store().setBool("test.removal_written", true));
  EXPECT_EQ(leases(), "");
  EXPECT_TRUE(forwardRules().empty());
}

TEST_F(UpnpRouterTest, RefusalsAndAGoneRouterBecomeTheResultTexts) {
  drive(proxy().start());
  EXPECT_EQ(proxyState().run, SelfServerRunState::running);
  EXPECT_EQ(proxyState().upnp, (UpnpResult{.ok = false,
                                           .externalIp = kRouterWan,
                                           .gatewayHost = kRouterLan,
                                           .error = kUpnpMappingRefused}))
      << "port 443 is below what the router allows";
  EXPECT_TRUE(forwardRules().empty());

  router_->stop();
  drive(proxy().recheck());
  EXPECT_EQ(proxyState().upnp,
            (UpnpResult{.ok = false, .gatewayHost = kRouterLan, .error = kUpnpMappingRefused}));
  EXPECT_EQ(proxyState().externalHost, kRouterWan) << "the last address found stays";
  drive(wg().start());
  EXPECT_EQ(wgState().upnp, (UpnpResult{.ok = false, .error = kUpnpNoGateway}));
  EXPECT_EQ(wgState().run, SelfServerRunState::running);
}

}  // namespace
}  // namespace app
