#pragma once

// The stored connections of the active account slot, and the list the connections screen
// shows: the user's own file server in front when other devices can reach it.

#include <memory>
#include <optional>
#include <vector>

#include "app/features/webdav/webdav_client_controller.h"
#include "app/features/webdav/webdav_connection.h"
#include "ui/state/notifier.h"
#include "ui/state/provider.h"

namespace app {

// Built again for the new slot when the active slot changes.
inline const auto webDavClientProvider = ui::NotifierProvider<WebDavClientController>();

// The own file server as the other devices reach it, while it has a remote address and a
// password.
extern const ui::Provider<std::optional<WebDavConnection>> ownServerConnectionProvider;

extern const ui::Provider<std::vector<WebDavConnection>> webDavListProvider;

}  // namespace app
