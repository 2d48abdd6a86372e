#pragma once

// Each account slot's file server, kept while the app lives so that its server goes on serving
// whichever slot the screens show.

#include <functional>
#include <memory>
#include <string>

#include "app/features/fileserver/file_server_controller.h"
#include "ui/state/provider.h"

namespace ui {
class MethodChannel;
}

namespace app {

// The "skelvan/vpn" channel over which the file servers keep the program's tray up to date;
// none where no program is behind the container.
extern const ui::Provider<std::shared_ptr<const ui::MethodChannel>> fileServerTrayChannelProvider;

// The address the slots' file servers listen on.
extern const ui::Provider<std::string> fileServerBindAddressProvider;

// How the slots' file servers reach the relays: the service's own unless a test brings its own.
struct FileServerRelaySetup {
  RelayTransport transport;
  std::string defaultRelay;
};
extern const ui::Provider<FileServerRelaySetup> fileServerRelaySetupProvider;

// Puts the desktop's "send to" script in place for a slot's folder; nothing unless the program
// supplies it, so that no test writes into the user's home.
extern const ui::Provider<std::function<void(const std::string&)>> shareTargetInstallerProvider;

extern const ui::Family<ui::Provider<std::shared_ptr<FileServerController>>, std::string>
    fileServerControllerProvider;

}  // namespace app
