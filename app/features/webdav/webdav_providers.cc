/*
 * Derives a connection to the user's own server from the file server's state and puts it before
 * the stored ones. The connection's provider listens to that state and invalidates itself when its
 * entry would differ; the list watches it and is built again in turn.
 */
#include "app/features/webdav/webdav_providers.h"

#include <algorithm>

#include "app/features/fileserver/file_server_providers.h"
#include "app/features/providers/app_wide_providers.h"
#include "ui/loop/future.h"

namespace app {

namespace {

std::optional<WebDavConnection> ownEntry(const FileServerController& server) {
  const auto& state = server.state();
  if (state.remoteToken().empty() || state.config.password.empty()) return std::nullopt;
  return WebDavConnection{kOwnServersId, "", server.remoteUrl(), state.config.username,
                          state.config.password};
}

}  // namespace

const ui::Provider<std::optional<WebDavConnection>> ownServerConnectionProvider(
    [](ui::Ref& ref) -> std::optional<WebDavConnection> {
      // Only the slot id is watched; changes of the server's state are left to the listener below.
      auto server = ref.read(fileServerControllerProvider(ref.watch(activeSlotIdProvider)));
      auto entry = ownEntry(*server);
      auto changes = std::make_shared<ui::Subscription>(
          server->changes().listen([&ref, server, entry](const FileServerState&) {
            // Compared with the entry of this build, so state changes that leave the connection
            // the same cause no rebuild.
            if (ownEntry(*server) != entry) ref.invalidateSelf();
          }));
      ref.onDispose([changes] { changes->cancel(); });
      // The password comes from the secret store; its arrival is a change like any other.
      ui::runToEnd(server->ensurePasswordLoaded());
      return entry;
    });

const ui::Provider<std::vector<WebDavConnection>> webDavListProvider(
    [](ui::Ref& ref) -> std::vector<WebDavConnection> {
      std::vector<WebDavConnection> list = ref.watch(webDavClientProvider);
      // Drops a stored entry with the reserved id, so the list cannot hold that id twice.
      std::erase_if(list, [](const WebDavConnection& c) { return c.id == kOwnServersId; });
      if (auto own = ref.watch(ownServerConnectionProvider)) list.insert(list.begin(), *own);
      return list;
    });

}  // namespace app
