#pragma once

// What the three headless entry points share: a settings store and an object container of
// their own, and the channel to their host.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/state/override.h"
#include "ui/state/provider_container.h"

namespace app {

class VpnPlatformChannel;

struct HeadlessHost {
  ui::BinaryMessenger& messenger;
  std::filesystem::path supportDirectory;
  std::vector<ui::Override> overrides;             // stand-ins that tests record
  std::shared_ptr<platform::SecretStore> secrets;  // none: the desktop's, through the program
};

class HeadlessCore {
 public:
  HeadlessCore(const HeadlessHost& host, const std::string& channelName);
  ~HeadlessCore();
  HeadlessCore(const HeadlessCore&) = delete;
  HeadlessCore& operator=(const HeadlessCore&) = delete;

  ui::MethodChannel& host() { return channel_; }
  // Opens the store and makes the container.
  ui::ProviderContainer& open();
  void dispose() { app_.container.reset(); }
  // Calls the host, ignoring a failure of the call itself.
  ui::Task<void> tell(std::string method, ui::Value args = {});

 private:
  HeadlessHost host_;
  ui::MethodChannel channel_;
  ui::MethodChannel vpnMethods_;
  ui::EventChannel vpnStatus_;
  std::shared_ptr<VpnPlatformChannel> vpn_;
  AppContainer app_;
};

// Pastes the clipboard into the notes folder of each slot the host names.
ui::Task<void> notesPasteMain(HeadlessHost host);
// Runs the action of a floating overlay button: "repair", else a change of server.
ui::Task<void> overlayActionMain(HeadlessHost host);
// Brings up remote folder access of the slots set to start it automatically.
ui::Task<void> remoteAutoStartMain(HeadlessHost host);

}  // namespace app
