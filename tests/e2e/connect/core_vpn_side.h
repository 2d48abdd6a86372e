#pragma once

// What the connect tests' cores share: the server they connect to, and the core's VPN side on
// the program's channels (the settings file, the repositories and the channel proxy).

#include <memory>
#include <string>
#include <vector>

#include "app/core/models/server.h"
#include "app/core/storage/routing_repository.h"
#include "app/core/storage/server_repository.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/providers/app_wide_providers.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/state/override.h"

namespace e2e {

inline app::Server testServer() {
  return app::VlessServer{.id = "e2e-nl",
                          .name = "E2E",
                          .address = "nl.e2e.example",
                          .port = 443,
                          .uuid = "0b7f3c9e-5a41-4d2b-9c1e-7d3f2a6b8e10",
                          .security = "tls",
                          .sni = "nl.e2e.example"};
}

struct VpnSideParts {
  VpnSideParts(ui::BinaryMessenger& messenger, const std::string& settingsFile)
      : store(settingsFile),
        methods("skelvan/vpn", messenger),
        events("skelvan/vpn_status", messenger) {}

  // The container's entries for these parts; `more` come after them.
  std::vector<ui::Override> overrides(std::vector<ui::Override> more = {}) {
    std::vector<ui::Override> all{app::routingRepositoryProvider.overrideWithValue(repo),
                                  app::serverRepositoryProvider.overrideWithValue(
                                      std::make_shared<app::ServerRepository>(store)),
                                  app::vpnPlatformChannelProvider.overrideWithValue(
                                      std::make_shared<app::VpnPlatformChannel>(methods, events))};
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }

  platform::SettingsStore store;
  platform::FakeSecretStore secrets;
  std::shared_ptr<app::RoutingRepository> repo =
      std::make_shared<app::RoutingRepository>(store, secrets);
  ui::MethodChannel methods;
  ui::EventChannel events;
};

}  // namespace e2e
