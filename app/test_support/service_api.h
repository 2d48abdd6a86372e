#pragma once

// The service's API client aimed at the loopback stand-in of the service, so that app tests
// never reach the network.

#include <memory>

#include "app/core/network/billing_api_service.h"
#include "app/core/network/billing_api_service_transport.h"
#include "tests/support/fake_service/fake_billing_service.h"
#include "tests/support/test_pki.h"

namespace app::testing {

inline std::shared_ptr<BillingApiService> apiOf(test_support::FakeBillingService& service) {
  platform::http::HttpClientOptions http;
  http.trustedCaPem = test_support::testCa().certificatePem();
  return std::make_shared<BillingApiService>(
      BillingApiTransport::create(BillingApiConfig{service.baseUrl(), service.baseUrl(), http}));
}

}  // namespace app::testing
