// A core for the end-to-end automatic connection: the app's real start-up and screens, with
// its settings store in "--dir=PATH" seeded before start with one stored server chosen, auto-
// connect on launch on and the first-run notice seen; the service's API answered by the
// loopback stand-in running in this process, and the secrets kept in memory.

#include <filesystem>
#include <memory>
#include <string>

#include "app/core/models/server.h"
#include "app/core/storage/routing_repository.h"
#include "app/core/storage/server_repository.h"
#include "app/core_entry.h"
#include "app/features/providers/providers.h"
#include "app/main.h"
#include "app/test_support/service_api.h"
#include "e2e_server.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/loop/future.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/view.h"

namespace {

// Live as long as the process, like the core's own objects.
test_support::FakeBillingService* g_service = nullptr;
app::CoreApp* g_core = nullptr;

ui::Task<void> seed(std::filesystem::path settings) {
  platform::SettingsStore store(std::move(settings));
  platform::FakeSecretStore secrets;
  app::RoutingRepository repo(store, secrets);
  app::ServerRepository servers(store);
  co_await servers.add(e2e::testServer());
  co_await repo.setDefaultServerId(std::string("e2e-nl"));
  co_await repo.enableAutoConnectOnLaunchExclusive();
  co_await repo.setDataNoticeSeen();
}

// The host itself lives only during coreMain; what it names lives on.
ui::Task<void> seedThenStart(ui::BinaryMessenger& messenger, ui::View& view,
                             std::filesystem::path dir) {
  co_await seed(dir / "settings.json");
  g_service = new test_support::FakeBillingService();
  g_core = new app::CoreApp({.messenger = messenger,
                             .view = view,
                             .supportDirectory = dir,
                             .overrides = {app::billingApiServiceProvider.overrideWithValue(
                                 app::testing::apiOf(*g_service))},
                             .secrets = std::make_shared<platform::FakeSecretStore>()});
  co_await g_core->main();
}

}  // namespace

void app::coreMain(const CoreHost& host) {
  std::filesystem::path dir;
  for (const std::string& arg : host.arguments) {
    if (arg.rfind("--dir=", 0) == 0) dir = arg.substr(6);
  }
  ui::spawn(seedThenStart(host.messenger, host.view, dir));
}
