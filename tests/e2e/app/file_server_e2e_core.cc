// The real core for the file server panel's test: the service's API is "SKELVAN_TEST_API" and
// the relay "SKELVAN_TEST_RELAY", both trusted through the CA in the file "SKELVAN_TEST_CA";
// secrets go to the session's keyring; it takes the commands of core_commands.h.

#include "app/core/network/billing_api_service.h"
#include "app/core/network/billing_api_service_transport.h"
#include "app/core_entry.h"
#include "app/features/fileserver/file_server_providers.h"
#include "app/features/providers/providers.h"
#include "app/main.h"
#include "core_commands.h"
#include "core_test_env.h"
#include "platform/support_dir.h"
#include "ui/loop/future.h"

using e2e::env;
using e2e::readFile;

void app::coreMain(const CoreHost& host) {
  const std::string ca = readFile(env("SKELVAN_TEST_CA"));
  platform::http::HttpClientOptions http;
  http.trustedCaPem = ca;
  const std::string api = env("SKELVAN_TEST_API");
  auto service = std::make_shared<BillingApiService>(
      BillingApiTransport::create(BillingApiConfig{api, api, http}));
  auto* core =
      new CoreApp({.messenger = host.messenger,
                   .view = host.view,
                   .supportDirectory = platform::supportDirectory(),
                   .arguments = host.arguments,
                   .overrides = {billingApiServiceProvider.overrideWithValue(service),
                                 fileServerRelaySetupProvider.overrideWithValue(
                                     FileServerRelaySetup{{ca}, env("SKELVAN_TEST_RELAY")})}});
  ui::spawn(core->main());
  e2e::takeCommands(host);
}
