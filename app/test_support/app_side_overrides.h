#pragma once

// What every screen test puts under the screen: the fixture's settings store and channel proxy,
// and a secret store in memory (a fresh one unless the fixture hands its own). The fixture's
// members are read when first asked for, so they may be declared, or filled, after the tester
// that holds these overrides.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/features/providers/app_wide_providers.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "ui/state/override.h"

namespace app::testing {

using SecretStoreSource = std::function<std::shared_ptr<platform::SecretStore>()>;

inline std::vector<ui::Override> appSideOverrides(
    const std::shared_ptr<platform::SettingsStore>& store,
    const std::shared_ptr<VpnPlatformChannel>& channel, std::vector<ui::Override> more = {},
    SecretStoreSource secrets = {}) {
  if (!secrets) {
    secrets = [] {
      return std::shared_ptr<platform::SecretStore>(std::make_shared<platform::FakeSecretStore>());
    };
  }
  std::vector<ui::Override> all{
      sharedPreferencesProvider.overrideWith([&store](ui::Ref&) { return store; }),
      secretStoreProvider.overrideWith([secrets](ui::Ref&) { return secrets(); }),
      vpnPlatformChannelProvider.overrideWith([&channel](ui::Ref&) { return channel; })};
  for (auto& override : more) all.push_back(std::move(override));
  return all;
}

}  // namespace app::testing
