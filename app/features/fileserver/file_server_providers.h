#pragma once

// Each account slot's file server, kept while the app lives so that its server goes on serving
// whichever slot the screens show.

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

extern const ui::Family<ui::Provider<std::shared_ptr<FileServerController>>, std::string>
    fileServerControllerProvider;

}  // namespace app
