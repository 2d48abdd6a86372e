#pragma once

// The app's own settings that screens switch, as observable holders: stored first, then, for
// the three the desktop program acts on, told to it, then published.

#include <memory>
#include <string>
#include <vector>

#include "app/core/storage/routing_repository.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/providers/app_wide_providers.h"
#include "ui/loop/task.h"
#include "ui/state/future_provider.h"
#include "ui/state/notifier.h"
#include "ui/state/state_provider.h"
#include "ui/theme/theme.h"

namespace app {

// Follows the active account slot.
class AutoConnectOnLaunchNotifier : public ui::Notifier<bool> {
 public:
  bool build(ui::Ref& ref) override;
  // Turns it on for the active slot and off for every other; returns the names of the slots
  // turned off.
  ui::Task<std::vector<std::string>> enableExclusive();
  // Turns it off for the active slot.
  ui::Task<void> set();
};

// Follows the active account slot.
class RemoteAccessAutoStartNotifier : public ui::Notifier<bool> {
 public:
  bool build(ui::Ref& ref) override;
  ui::Task<void> set(bool on);
};

class AppThemeModeNotifier : public ui::Notifier<ui::ThemeMode> {
 public:
  ui::ThemeMode build(ui::Ref& ref) override;
  ui::Task<void> set(ui::ThemeMode mode);
};

// A device-wide flag that the desktop program also applies at once.
template <auto Get, auto Set, auto Tell>
class ProgramSettingNotifier : public ui::Notifier<bool> {
 public:
  bool build(ui::Ref& ref) override { return (*ref.watch(routingRepositoryProvider).*Get)(); }
  ui::Task<void> set(bool on) {
    auto repo = ref().read(routingRepositoryProvider);
    auto channel = ref().read(vpnPlatformChannelProvider);
    co_await ((*repo).*Set)(on);
    co_await ((*channel).*Tell)(on);
    setState(on);
  }
};

// Start with the desktop session.
using LaunchOnBootNotifier =
    ProgramSettingNotifier<&RoutingRepository::getLaunchOnBoot, &RoutingRepository::setLaunchOnBoot,
                           &VpnPlatformChannel::setLaunchOnBoot>;
using LaunchMinimizedNotifier = ProgramSettingNotifier<&RoutingRepository::getLaunchMinimized,
                                                       &RoutingRepository::setLaunchMinimized,
                                                       &VpnPlatformChannel::setLaunchMinimized>;
using ShowNotificationNotifier = ProgramSettingNotifier<&RoutingRepository::getShowNotification,
                                                        &RoutingRepository::setShowNotification,
                                                        &VpnPlatformChannel::setShowNotification>;

inline const auto autoConnectOnLaunchProvider = ui::NotifierProvider<AutoConnectOnLaunchNotifier>();
inline const auto remoteAccessAutoStartProvider =
    ui::NotifierProvider<RemoteAccessAutoStartNotifier>();
inline const auto appThemeModeProvider = ui::NotifierProvider<AppThemeModeNotifier>();
inline const auto launchOnBootProvider = ui::NotifierProvider<LaunchOnBootNotifier>();
inline const auto launchMinimizedProvider = ui::NotifierProvider<LaunchMinimizedNotifier>();
inline const auto showNotificationProvider = ui::NotifierProvider<ShowNotificationNotifier>();

// Read again whenever the boot-time VPN was changed.
extern const ui::FutureProvider<BootVpnState> bootVpnProvider;
// A boot-time VPN change is being applied.
inline const auto bootVpnBusyProvider = ui::StateProvider<bool>([](ui::Ref&) { return false; });

}  // namespace app
