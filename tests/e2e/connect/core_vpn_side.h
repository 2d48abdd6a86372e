#pragma once

// The core's VPN side on the program's channels, as the connect tests' cores set it up: the
// settings file, the repositories and the channel proxy; and the server they connect to.

#include <memory>
#include <string>
#include <vector>

#include "app/core/models/server.h"
#include "app/core/storage/routing_repository.h"
#include "app/core/storage/server_repository.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/providers/app_wide_providers.h"
#include "e2e_server.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/state/override.h"

namespace e2e {

struct VpnSideParts {
  VpnSideParts(ui::BinaryMessenger& messenger, const std::string& settingsFile)
      : store(settingsFile),
        methods("skelvan/vpn", messenger),
        events("skelvan/vpn_status", messenger) {}

  // The container's entries for these parts, the settings store among them for the screens that
  // keep their own keys there (the home's folder block); `more` come after them.
  std::vector<ui::Override> overrides(std::vector<ui::Override> more = {}) {
    // The store stays this struct's: the container only borrows it.
    std::vector<ui::Override> all{
        app::sharedPreferencesProvider.overrideWithValue(
            std::shared_ptr<platform::SettingsStore>(std::shared_ptr<void>(), &store)),
        app::routingRepositoryProvider.overrideWithValue(repo),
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
