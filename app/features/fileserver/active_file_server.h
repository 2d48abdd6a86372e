#pragma once

// The file server of whichever account slot the screens show.

#include <memory>

#include "app/features/fileserver/file_server_controller.h"
#include "ui/state/provider.h"

namespace app {

extern const ui::Provider<std::shared_ptr<FileServerController>> activeFileServerCtrlProvider;
// The active slot's state as last published; watchers rebuild on every publication.
extern const ui::Provider<FileServerState> activeFileServerProvider;

}  // namespace app
