/*
 * Starts a fake billing service, points a real API client at it and hands that client, with the
 * base fixture's stores and channel, to a second container. A test drives a provider through
 * await(), which turns the event loop until the future completes, then checks what reached the
 * service through requests(). The container is built on the first call of providers(), so a
 * replaced api_ must be in place before that.
 */
#pragma once

// Test scaffolding for the parts that talk to the service: the VPN side's fixture with the
// service's API on loopback and a container that reaches it.

#include <memory>
#include <string>
#include <vector>

#include "app/core/network/billing_api_service.h"
#include "app/core/network/billing_api_service_transport.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/vpn_side_fixture.h"
#include "tests/support/fake_service/fake_billing_service.h"
#include "tests/support/test_pki.h"

namespace app::testing {

class ServiceSideFixture : public VpnSideFixture {
 protected:
  ServiceSideFixture() {
    platform::http::HttpClientOptions http;
    http.trustedCaPem = test_support::testCa().certificatePem();
    // Both address fields get the same URL, so a request lands in service_ whichever one the
    // client picks.
    api_ = std::make_shared<BillingApiService>(BillingApiTransport::create(
        BillingApiConfig{service_.baseUrl(), service_.baseUrl(), http}));
    // WillRepeatedly without Times accepts zero calls too, so a test that doesn't ask for these
    // still passes.
    EXPECT_CALL(platform_.method(kVpnChannel, "deviceFingerprint"), Call)
        .WillRepeatedly(::testing::Return("machine-1"));
    EXPECT_CALL(platform_.method(kVpnChannel, "getSystemUserName"), Call)
        .WillRepeatedly(::testing::Return(" Anna "));
  }
  // The container goes first, while the client, the service and the base's stores it was given
  // still exist.
  ~ServiceSideFixture() override { providers_.reset(); }

  ui::ProviderContainer& providers() {
    if (!providers_) {
      // An aliasing pointer without an owner: the fixture keeps repo_, and the container must not
      // outlive it.
      auto repo = std::shared_ptr<RoutingRepository>(std::shared_ptr<void>(), repo_.get());
      providers_ = std::make_unique<ui::ProviderContainer>(
          std::vector<ui::Override>{routingRepositoryProvider.overrideWithValue(repo),
                                    serverRepositoryProvider.overrideWithValue(serverRepo_),
                                    vpnPlatformChannelProvider.overrideWithValue(channel_),
                                    billingApiServiceProvider.overrideWithValue(api_)});
    }
    return *providers_;
  }

  template <class P>
  auto await(const P& provider) {
    auto future = providers().read(provider.future());
    loop_.runUntil([&] { return future.isCompleted(); });
    return future.await_resume();
  }

  std::vector<test_support::ReceivedRequest> requests(const std::string& method) {
    std::vector<test_support::ReceivedRequest> found;
    for (auto& r : service_.server().requests()) {
      if (r.method == method) found.push_back(r);
    }
    return found;
  }

  test_support::FakeBillingService service_;
  std::shared_ptr<BillingApiService> api_;
  std::unique_ptr<ui::ProviderContainer> providers_;
};

}  // namespace app::testing
