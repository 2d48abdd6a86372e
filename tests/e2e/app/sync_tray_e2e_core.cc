// The real core with the stand-ins of the service and of a relay host, for the tray's sync test
// and the file server panel's: the slots' file servers reach the relay named by
// "SKELVAN_TEST_RELAY" and trust the CA in the file "SKELVAN_TEST_CA"; the service's API is
// "SKELVAN_TEST_API"; secrets stay in memory, with the app lock's PIN "SKELVAN_TEST_PIN" when
// that is set; it takes the commands of core_commands.h.

#include "app/core/network/billing_api_service.h"
#include "app/core/network/billing_api_service_transport.h"
#include "app/core_entry.h"
#include "app/features/app_lock/app_lock_controller.h"
#include "app/features/app_lock/pin_derivation.h"
#include "app/features/fileserver/file_server_providers.h"
#include "app/features/providers/providers.h"
#include "app/main.h"
#include "core_commands.h"
#include "core_test_env.h"
#include "platform/secrets/testing/fake_secret_store.h"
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
  auto secrets = std::make_shared<platform::FakeSecretStore>();
  if (const std::string pin = env("SKELVAN_TEST_PIN"); !pin.empty()) {
    const std::string salt = newPinSalt();
    secrets->entries[kPinRecordKey] = "{\"salt\":\"" + salt + "\",\"hash\":\"" +
                                      derivePinHash(kPinKdf, salt, pin) + "\",\"kdf\":\"" +
                                      kPinKdf.text() + "\"}";
  }
  auto* core =
      new CoreApp({.messenger = host.messenger,
                   .view = host.view,
                   .supportDirectory = platform::supportDirectory(),
                   .arguments = host.arguments,
                   .overrides = {billingApiServiceProvider.overrideWithValue(service),
                                 fileServerRelaySetupProvider.overrideWithValue(
                                     FileServerRelaySetup{{ca}, env("SKELVAN_TEST_RELAY")})},
                   .secrets = std::move(secrets)});
  ui::spawn(core->main());
  e2e::takeCommands(host);
}
