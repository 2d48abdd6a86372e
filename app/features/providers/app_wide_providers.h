#pragma once

// The app-wide objects that the rest of the core reaches through the container. Start-up
// supplies the settings store, the secret store, the channel proxy and the file chooser as
// overrides.

#include <memory>
#include <stdexcept>
#include <string>

#include "app/core/storage/routing_repository.h"
#include "app/core/storage/server_repository.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "platform/file_chooser/file_chooser.h"
#include "ui/clipboard/clipboard.h"
#include "ui/state/provider.h"
#include "ui/state/state_provider.h"

namespace platform {
class SettingsStore;
class SecretStore;
}  // namespace platform

namespace app {

// Thrown when an entry that start-up must supply was not.
class UnimplementedProviderError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

namespace detail {
template <class T>
std::shared_ptr<T> mustBeSupplied(const char* name) {
  throw UnimplementedProviderError(std::string(name) +
                                   " must be overridden where the container is set up");
}
}  // namespace detail

inline const auto sharedPreferencesProvider =
    ui::Provider<std::shared_ptr<platform::SettingsStore>>([](ui::Ref&) {
      return detail::mustBeSupplied<platform::SettingsStore>("sharedPreferencesProvider");
    });

inline const auto secretStoreProvider = ui::Provider<std::shared_ptr<platform::SecretStore>>(
    [](ui::Ref&) { return detail::mustBeSupplied<platform::SecretStore>("secretStoreProvider"); });

// The repositories keep references to the stores, so they also keep the stores alive.
inline const auto routingRepositoryProvider =
    ui::Provider<std::shared_ptr<RoutingRepository>>([](ui::Ref& ref) {
      auto store = ref.watch(sharedPreferencesProvider);
      auto secrets = ref.watch(secretStoreProvider);
      return std::shared_ptr<RoutingRepository>(
          new RoutingRepository(*store, *secrets),
          [store, secrets](RoutingRepository* r) { delete r; });
    });

inline const auto serverRepositoryProvider =
    ui::Provider<std::shared_ptr<ServerRepository>>([](ui::Ref& ref) {
      auto store = ref.watch(sharedPreferencesProvider);
      return std::shared_ptr<ServerRepository>(new ServerRepository(*store),
                                               [store](ServerRepository* r) { delete r; });
    });

inline const auto vpnPlatformChannelProvider =
    ui::Provider<std::shared_ptr<VpnPlatformChannel>>([](ui::Ref&) {
      return detail::mustBeSupplied<VpnPlatformChannel>("vpnPlatformChannelProvider");
    });

inline const auto clipboardProvider = ui::Provider<std::shared_ptr<ui::Clipboard>>(
    [](ui::Ref&) { return detail::mustBeSupplied<ui::Clipboard>("clipboardProvider"); });

// The desktop's file chooser, over the program's channels.
inline const auto fileChooserProvider = ui::Provider<std::shared_ptr<platform::FileChooser>>(
    [](ui::Ref&) { return detail::mustBeSupplied<platform::FileChooser>("fileChooserProvider"); });

// The core's end of the channels to the program, for facilities made per use (media players).
inline const auto platformMessengerProvider =
    ui::Provider<ui::BinaryMessenger*>([](ui::Ref&) -> ui::BinaryMessenger* {
      throw UnimplementedProviderError(
          "platformMessengerProvider must be overridden where the container is set up");
    });

// The client id of the active account slot; whoever switches slots sets it.
inline const auto activeSlotIdProvider = ui::StateProvider<std::string>(
    [](ui::Ref& ref) { return ref.read(routingRepositoryProvider)->getOrCreateClientId(); });

}  // namespace app
