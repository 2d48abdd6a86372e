#pragma once

// The start-up of the core inside the desktop program: what must exist before the first screen
// (error log, settings store, object container, app lock, the launch-minimized hand-over), then
// the background services started without waiting, then the root of the interface.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/loop/task.h"
#include "ui/state/override.h"
#include "ui/state/provider_container.h"

namespace platform {
class SettingsStore;
class SecretStore;
}  // namespace platform

namespace ui {
class View;
}

namespace app {

class VpnPlatformChannel;

// The settings store and the object container around it. The container goes first.
struct AppContainer {
  std::shared_ptr<platform::SettingsStore> store;
  std::unique_ptr<ui::ProviderContainer> container;
};

// Opens the settings store in `supportDirectory` and makes the container, bound to the store,
// the secret store (none: the desktop's, through the program) and the channel to the program,
// with automatic server choice joining the controller; `extra` come after.
AppContainer openAppContainer(const std::filesystem::path& supportDirectory,
                              ui::BinaryMessenger& messenger,
                              std::shared_ptr<platform::SecretStore> secrets,
                              std::shared_ptr<VpnPlatformChannel> channel,
                              const std::vector<ui::Override>& extra);

struct StartupSetup {
  ui::BinaryMessenger& messenger;
  ui::View& view;
  std::filesystem::path supportDirectory;
  // The command line after the program's name: the first argument may be an app link.
  std::vector<std::string> arguments;
  // Stand-ins for the parts that tests record.
  std::vector<ui::Override> overrides;
  std::shared_ptr<platform::SecretStore> secrets;  // none: the desktop's, through the program
};

// Everything start-up makes; it lives as long as the core.
class CoreApp {
 public:
  explicit CoreApp(StartupSetup setup);
  ~CoreApp();
  CoreApp(const CoreApp&) = delete;
  CoreApp& operator=(const CoreApp&) = delete;

  // Runs start-up; the interface runs when it returns.
  ui::Task<void> main();

  // Exists once `main` opened the store.
  ui::ProviderContainer& container() { return *app_.container; }

 private:
  StartupSetup setup_;
  ui::MethodChannel methods_;
  ui::EventChannel status_;
  std::shared_ptr<VpnPlatformChannel> channel_;
  AppContainer app_;
};

}  // namespace app
