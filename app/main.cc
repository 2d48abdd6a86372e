/*
 * Brings the core up in a fixed order. The constructor sets up the channels to the program; main
 * then installs the error log, opens the settings store and the provider container, loads the app
 * lock, hands over the launch-minimized setting, starts the background services and finally runs
 * the interface. Awaited steps finish before the next one begins, while spawned tasks are not
 * waited for. openAppContainer binds providers to the desktop's implementations, so later steps
 * reach their services by reading the container.
 */
#include "app/main.h"

#include "app/app.h"
#include "app/core/diagnostics/error_reporter.h"
#include "app/core/network/update_recheck_service.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/fileserver/desktop_share_target.h"
#include "app/features/fileserver/file_server_providers.h"
#include "app/features/fileserver/viewers/desktop_handoff.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/auto_choice_providers.h"
#include "app/features/providers/providers.h"
#include "app/startup_autoconnect.h"
#include "app/startup_services.h"
#include "platform/secrets/channel_secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/loop/future.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/element.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

// Names two MethodChannel objects, the one CoreApp owns and the one given to the file server's
// tray, so both follow a change here and the program's side has to match it.
constexpr const char* kVpnChannel = "skelvan/vpn";
constexpr const char* kStatusChannel = "skelvan/vpn_status";
constexpr const char* kSettingsFile = "settings.json";

// Web pages of the service open in the desktop's browser; a page no browser takes is left
// alone, a browser that failed to start reaches the error log.
class HandoffBrowser : public ExternalBrowser {
 public:
  explicit HandoffBrowser(std::shared_ptr<DesktopHandoff> handoff) : handoff_(std::move(handoff)) {}
  ui::Task<void> open(std::string url) override {
    auto opened = handoff_->open(std::move(url));
    co_await std::move(opened);
  }

 private:
  std::shared_ptr<DesktopHandoff> handoff_;
};

}  // namespace

AppContainer openAppContainer(const std::filesystem::path& supportDirectory,
                              ui::BinaryMessenger& messenger,
                              std::shared_ptr<platform::SecretStore> secrets,
                              std::shared_ptr<VpnPlatformChannel> channel,
                              const std::vector<ui::Override>& extra) {
  AppContainer app;
  // Messages from the store go to the error log, which main installs before it opens the
  // container.
  app.store = std::make_shared<platform::SettingsStore>(
      supportDirectory / kSettingsFile,
      [](const std::string& message) { ErrorReporter::note(message, "SettingsStore"); });
  if (!secrets) secrets = std::make_shared<platform::ChannelSecretStore>(messenger);
  std::vector<ui::Override> overrides{
      sharedPreferencesProvider.overrideWithValue(app.store),
      secretStoreProvider.overrideWithValue(std::move(secrets)),
      vpnPlatformChannelProvider.overrideWithValue(std::move(channel)),
      clipboardProvider.overrideWithValue(std::make_shared<ui::Clipboard>(messenger)),
      platformMessengerProvider.overrideWithValue(&messenger),
      externalBrowserProvider.overrideWith([](ui::Ref& ref) -> std::shared_ptr<ExternalBrowser> {
        // Read when the provider is built rather than while the list is made: the handoff comes
        // from the container, which does not exist yet at that point.
        return std::make_shared<HandoffBrowser>(ref.read(desktopHandoffProvider));
      }),
      fileChooserProvider.overrideWithValue(std::make_shared<platform::FileChooser>(messenger)),
      shareTargetInstallerProvider.overrideWithValue(
          std::function<void(const std::string&)>(DesktopShareTarget::install)),
      fileServerTrayChannelProvider.overrideWithValue(
          std::make_shared<const ui::MethodChannel>(kVpnChannel, messenger)),
      autoChoiceOverride()};
  overrides.insert(overrides.end(), extra.begin(), extra.end());
  app.container = std::make_unique<ui::ProviderContainer>(overrides);
  return app;
}

// Members are initialised in the order the class declares them, so setup_ has to stay ahead of the
// channels that use its messenger, and these ahead of channel_, which is built from them.
CoreApp::CoreApp(StartupSetup setup)
    : setup_(std::move(setup)),
      methods_(kVpnChannel, setup_.messenger),
      status_(kStatusChannel, setup_.messenger),
      channel_(std::make_shared<VpnPlatformChannel>(methods_, status_)) {}

// Members go in reverse order of declaration: app_ with its container first, then the hold on
// channel_, then the two channels.
CoreApp::~CoreApp() = default;

ui::Task<void> CoreApp::main() {
  // Named first: a braced temporary in a co_await expression is destroyed twice by g++ 12.
  ErrorReporter::Sources sources{
      .version = [channel = channel_] { return channel->appVersion(); },
      .supportDirectory = [dir = setup_.supportDirectory] { return dir; }};
  co_await ErrorReporter::shared().install(std::move(sources));

  app_ = openAppContainer(setup_.supportDirectory, setup_.messenger, setup_.secrets, channel_,
                          setup_.overrides);
  auto& c = *app_.container;

  ui::spawn(c.read(folderIndexSweepProvider)->sweepRootlessIndexes());
  // This and the next call are awaited, so the lock is loaded and the program has the minimized
  // setting before runApp.
  co_await c.read(appLockLoaderProvider)->load();
  co_await channel_->setLaunchMinimized(c.read(routingRepositoryProvider)->getLaunchMinimized());

  startVpnAutoconnectBeforeUi(c);
  ui::spawn(c.read(slotAutostartProvider)->ensureStarted());
  auto selfServers = c.read(selfServerStartupProvider);
  ui::spawn(selfServers->proxyAutostartIfEnabled());
  ui::spawn(selfServers->wireGuardAutostartIfEnabled());
  c.read(updateRecheckProvider)->start();

  std::optional<std::string> initialLink;
  // The first argument is passed on as it came, link or not; without arguments the optional stays
  // empty.
  if (!setup_.arguments.empty()) initialLink = setup_.arguments.front();
  setup_.view.runApp(ui::make<ui::ProviderScope>(c, SkelvanApp(std::move(initialLink))));
}

}  // namespace app
