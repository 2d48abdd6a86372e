#pragma once

// What a screen test keeps of the app's side of the program: the settings file in a temp
// folder and the channel proxy over the tester's fake desktop program. Declared after the
// tester, whose overrides read these only when first asked.

#include <filesystem>
#include <memory>

#include "app/core/vpn/vpn_platform_channel.h"
#include "platform/settings/settings_store.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"

namespace app::testing {

struct FakeProgramSide {
  FakeProgramSide(const std::filesystem::path& dir, ui::BinaryMessenger& messenger)
      : store(std::make_shared<platform::SettingsStore>(dir / "settings.json")),
        methods("skelvan/vpn", messenger),
        events("skelvan/vpn_status", messenger),
        channel(std::make_shared<VpnPlatformChannel>(methods, events)) {}

  std::shared_ptr<platform::SettingsStore> store;
  ui::MethodChannel methods;
  ui::EventChannel events;
  std::shared_ptr<VpnPlatformChannel> channel;
};

}  // namespace app::testing
