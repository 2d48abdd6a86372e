#pragma once

// The service's API client aimed at the loopback stand-in of the service, so that app tests
// never reach the network.

#include <memory>

#include "app/core/network/billing_api_service.h"
#include "app/core/network/billing_api_service_transport.h"
#include "app/features/providers/providers.h"
#include "platform/http/http_client.h"
#include "tests/support/fake_service/fake_billing_service.h"
#include "tests/support/test_pki.h"
#include "ui/state/override.h"

namespace app::testing {

inline std::shared_ptr<BillingApiService> apiOf(test_support::FakeBillingService& service) {
  platform::http::HttpClientOptions http;
  http.trustedCaPem = test_support::testCa().certificatePem();
  return std::make_shared<BillingApiService>(
      BillingApiTransport::create(BillingApiConfig{service.baseUrl(), service.baseUrl(), http}));
}

// The app's HTTP client trusting the stand-ins' certificates.
inline ui::Override testCaHttpClient() {
  return httpClientProvider.overrideWith([](ui::Ref&) {
    return std::make_shared<platform::http::HttpClient>(
        platform::http::HttpClientOptions{.trustedCaPem = test_support::testCa().certificatePem()});
  });
}

}  // namespace app::testing
