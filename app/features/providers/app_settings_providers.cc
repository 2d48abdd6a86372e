/*
 * Connects stored settings to the state that screens watch. Each `build` reads the repository
 * through `watch`, and the two per-slot flags also watch the active slot id, so a slot change
 * makes them read again. The setters await the repository and only then call `setState`, so a
 * write that throws leaves the published value as it was.
 */
#include "app/features/providers/app_settings_providers.h"

#include <utility>

namespace app {

namespace {

std::string themeModeName(ui::ThemeMode mode) {
  switch (mode) {
    case ui::ThemeMode::light:
      return "light";
    case ui::ThemeMode::dark:
      return "dark";
    case ui::ThemeMode::system:
      break;
  }
  // Shared by `system` and by a value outside the enumeration.
  return "system";
}

// Takes the pointer by value, so the coroutine keeps the channel alive until the reply arrives.
ui::Task<BootVpnState> readBootVpn(std::shared_ptr<VpnPlatformChannel> channel) {
  co_return co_await channel->getBootVpn();
}

}  // namespace

bool AutoConnectOnLaunchNotifier::build(ui::Ref& ref) {
  // The value is not used; watching it ties this flag to the slot.
  ref.watch(activeSlotIdProvider);
  return ref.watch(routingRepositoryProvider)->getAutoConnectOnLaunch();
}

ui::Task<std::vector<std::string>> AutoConnectOnLaunchNotifier::enableExclusive() {
  auto repo = ref().read(routingRepositoryProvider);
  std::vector<std::string> turnedOff = co_await repo->enableAutoConnectOnLaunchExclusive();
  setState(true);
  co_return turnedOff;
}

ui::Task<void> AutoConnectOnLaunchNotifier::set() {
  auto repo = ref().read(routingRepositoryProvider);
  co_await repo->setAutoConnectOnLaunch();
  setState(false);
}

bool RemoteAccessAutoStartNotifier::build(ui::Ref& ref) {
  ref.watch(activeSlotIdProvider);
  return ref.watch(routingRepositoryProvider)->getRemoteAccessAutoStart();
}

ui::Task<void> RemoteAccessAutoStartNotifier::set(bool on) {
  auto repo = ref().read(routingRepositoryProvider);
  co_await repo->setRemoteAccessAutoStart(on);
  setState(on);
}

ui::ThemeMode AppThemeModeNotifier::build(ui::Ref& ref) {
  std::string name = ref.watch(routingRepositoryProvider)->getThemeMode();
  if (name == "light") return ui::ThemeMode::light;
  if (name == "dark") return ui::ThemeMode::dark;
  // A name other than the two above, an empty one included, means following the system.
  return ui::ThemeMode::system;
}

ui::Task<void> AppThemeModeNotifier::set(ui::ThemeMode mode) {
  auto repo = ref().read(routingRepositoryProvider);
  co_await repo->setThemeMode(themeModeName(mode));
  setState(mode);
}

const ui::FutureProvider<BootVpnState> bootVpnProvider([](ui::Ref& ref) {
  return readBootVpn(ref.watch(vpnPlatformChannelProvider));
});

}  // namespace app
