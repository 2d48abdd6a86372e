#include "app/headless_core.h"

#include "app/core/diagnostics/error_reporter.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/main.h"
#include "platform/secrets/channel_secret_store.h"
#include "platform/settings/settings_store.h"

namespace app {

HeadlessCore::HeadlessCore(const HeadlessHost& host, const std::string& channelName)
    : host_(host),
      channel_(channelName, host_.messenger),
      vpnMethods_("skelvan/vpn", host_.messenger),
      vpnStatus_("skelvan/vpn_status", host_.messenger),
      vpn_(std::make_shared<VpnPlatformChannel>(vpnMethods_, vpnStatus_)) {}

HeadlessCore::~HeadlessCore() { container_.reset(); }

ui::ProviderContainer& HeadlessCore::open() {
  store_ = std::make_shared<platform::SettingsStore>(
      host_.supportDirectory / kSettingsFileName,
      [](const std::string& message) { ErrorReporter::note(message, "SettingsStore"); });
  auto secrets = host_.secrets;
  if (!secrets) secrets = std::make_shared<platform::ChannelSecretStore>(host_.messenger);
  auto overrides = appWideOverrides(store_, secrets, vpn_);
  overrides.insert(overrides.end(), host_.overrides.begin(), host_.overrides.end());
  container_ = std::make_unique<ui::ProviderContainer>(overrides);
  return *container_;
}

ui::Task<void> HeadlessCore::tell(std::string method, ui::Value args) {
  try {
    co_await channel_.invoke(std::move(method), std::move(args));
  } catch (...) {
    // The host went away: nobody is left to tell.
  }
}

}  // namespace app
