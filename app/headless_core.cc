/*
 * Connects an entry point to its host over one named channel and the two VPN channels, and opens
 * the object container on the host's folder and secrets.
 */
#include "app/headless_core.h"

#include "app/core/vpn/vpn_platform_channel.h"
#include "app/main.h"
#include "platform/settings/settings_store.h"

namespace app {

HeadlessCore::HeadlessCore(const HeadlessHost& host, const std::string& channelName)
    : host_(host),
      channel_(channelName, host_.messenger),
      vpnMethods_("skelvan/vpn", host_.messenger),
      vpnStatus_("skelvan/vpn_status", host_.messenger),
      vpn_(std::make_shared<VpnPlatformChannel>(vpnMethods_, vpnStatus_)) {}

// app_ is declared last and so destroyed first, before the VPN objects it was opened with.
HeadlessCore::~HeadlessCore() = default;

// The reference holds until dispose() or another open() replaces the container.
ui::ProviderContainer& HeadlessCore::open() {
  app_ = openAppContainer(host_.supportDirectory, host_.messenger, host_.secrets, vpn_,
                          host_.overrides);
  return *app_.container;
}

ui::Task<void> HeadlessCore::tell(std::string method, ui::Value args) {
  try {
    co_await channel_.invoke(std::move(method), std::move(args));
  } catch (...) {
    // The host went away: nobody is left to tell.
  }
}

}  // namespace app
