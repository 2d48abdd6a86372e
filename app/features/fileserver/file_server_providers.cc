/*
 * Builds one file server controller for each slot id and hands it the stores, listen address, tray
 * channel, relay setup and installer it works with. The smaller providers hold plain defaults,
 * which stand until something else is supplied in their place. The controller takes the stores by
 * reference and the tray channel as a raw pointer, so its lifetime is tied to theirs in its
 * deleter.
 */
#include "app/features/fileserver/file_server_providers.h"

#include <cstdlib>

#include "app/core/diagnostics/error_reporter.h"
#include "app/features/providers/app_wide_providers.h"

namespace app {

namespace {

// As the C library reads it: the first of LC_ALL, LC_MESSAGES and LANG that is set.
std::string systemLocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // A variable that is set but empty is passed over: with LC_ALL="" and LANG="ru_RU.UTF-8" the
    // result is "ru_RU.UTF-8". The result is empty when none has a value.
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "";
}

}  // namespace

const ui::Provider<std::string> fileServerBindAddressProvider([](ui::Ref&) {
  return std::string("0.0.0.0");
});

// The default is a null pointer, which reaches the controller as a null vpnChannel.
const ui::Provider<std::shared_ptr<const ui::MethodChannel>> fileServerTrayChannelProvider(
    [](ui::Ref&) { return std::shared_ptr<const ui::MethodChannel>(); });

// An empty defaultRelay makes relayHosts() fall back to the built-in relay.
const ui::Provider<FileServerRelaySetup> fileServerRelaySetupProvider([](ui::Ref&) {
  return FileServerRelaySetup{};
});

const ui::Provider<std::function<void(const std::string&)>> shareTargetInstallerProvider(
    [](ui::Ref&) { return std::function<void(const std::string&)>(); });

const ui::Family<ui::Provider<std::shared_ptr<FileServerController>>, std::string>
    fileServerControllerProvider =
        ui::Provider<std::shared_ptr<FileServerController>>::family<std::string>(
            [](ui::Ref& ref, const std::string& slotId) {
              // The controller keeps references to the stores and the tray's channel; it keeps
              // them alive too.
              auto store = ref.watch(sharedPreferencesProvider);
              auto repo = ref.watch(routingRepositoryProvider);
              auto tray = ref.watch(fileServerTrayChannelProvider);
              auto relays = ref.watch(fileServerRelaySetupProvider);
              // The deleter holds copies of store, repo and tray, so these outlive the controller
              // no matter who releases it last.
              auto controller = std::shared_ptr<FileServerController>(
                  new FileServerController(
                      {.prefs = *store,
                       .repo = *repo,
                       .slotId = slotId,
                       .vpnChannel = tray.get(),
                       .note = [](const std::string& text) { ErrorReporter::note(text); },
                       .bindAddress = ref.watch(fileServerBindAddressProvider),
                       .relayTransport = relays.transport,
                       .defaultRelay = relays.defaultRelay,
                       .systemLocale = systemLocaleName,
                       .installShareTarget = ref.watch(shareTargetInstallerProvider)}),
                  [store, repo, tray](FileServerController* c) { delete c; });
              // Disposal and deletion are separate steps: the provider's end calls dispose(),
              // while the object itself lives on until the last shared pointer to it is gone.
              ref.onDispose([controller] { controller->dispose(); });
              return controller;
            });

}  // namespace app
