// The user's own servers in the server list: added from their links and files, connected
// to as the home route or as the internet exit, renamed and forgotten.

#include <algorithm>
#include <stdexcept>

#include "app/core/models/server_config_parser.h"
#include "app/core/models/share_uri.h"
#include "app/core/util/text.h"
#include "app/core/vpn/vpn_rotation.h"
#include "app/features/myserver/my_server_routes.h"
#include "app/features/myserver/self_server_configs.h"
#include "app/features/myserver/self_server_controller.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"

namespace app {
namespace {

// The secret that tells apart two entries with the same address and port. TUIC has two parts, so
// uuid "u" and password "p" compare as "u:p".
std::string credentialOf(const Server& server) {
  return server.map([](const WireGuardServer& s) { return s.privateKey; },
                    [](const VlessServer& s) { return s.uuid; },
                    [](const ShadowsocksServer& s) { return s.password; },
                    [](const TrojanServer& s) { return s.password; },
                    [](const VmessServer& s) { return s.uuid; },
                    [](const Hysteria2Server& s) { return s.password; },
                    [](const TuicServer& s) { return s.uuid + ":" + s.password; });
}

// The "lan" query parameter of a link, else the "# lan=" comment of a WireGuard file.
std::optional<std::string> lanSubnetOf(std::string_view text) {
  if (text.find("://") != std::string_view::npos) {
    try {
      const auto query = queryParameters(parseShareUri(text).query);
      if (auto lan = query.find("lan"); lan != query.end()) return lan->second;
    } catch (const std::exception&) {
      // Not a URI: read it as a file.
    }
  }
  // A link that parses but has no lan parameter ends up here too. It yields nothing, as its text
  // doesn't begin with "#".
  return lanSubnetFromWgConf(std::string(text));
}

// The result points into the given vector, so the caller must keep that vector alive and unchanged
// while using it. Null means the id is not in the list.
const Server* findServer(const std::vector<Server>& servers, const std::string& id) {
  auto found =
      std::find_if(servers.begin(), servers.end(), [&](const Server& s) { return s.id() == id; });
  return found == servers.end() ? nullptr : &*found;
}

// A tunnel still connecting counts as up, so a route change made in the middle of a connect leads
// to a reconnect as well. A status without a value counts as down.
bool tunnelUp(ui::Ref& ref) {
  const auto status = ref.read(vpnStatusProvider);
  return status.hasValue() &&
         (status.value() == VpnState::connected || status.value() == VpnState::connecting);
}

}  // namespace

void SelfServerController::refreshClientHolders() {
  ref().invalidate(myServerIdsProvider);
  ref().invalidate(homeRouteServerIdProvider);
  ref().invalidate(internetRouteServerIdsProvider);
  ref().invalidate(homeLanSubnetsProvider);
  ref().invalidate(homeLanProbesProvider);
}

// Parsing comes before any write, so text that can't be read throws and leaves the list and the
// marks as they were. An entry with the same address, port and credential is the same server and
// gets updated; otherwise a new one is added. The returned id is that of the entry in the list.
ui::Task<std::string> SelfServerController::addFromLink(std::string text,
                                                        std::optional<std::string> name) {
  const std::string trimmed(trimText(text));
  Server parsed = parseServerConfig(trimmed, name);
  auto servers = ref().read(serversProvider.notifier());
  const std::vector<Server> list = ref().read(serversProvider);
  auto same = std::find_if(list.begin(), list.end(), [&](const Server& s) {
    return s.address() == parsed.address() && s.port() == parsed.port() &&
           credentialOf(s) == credentialOf(parsed);
  });
  if (same == list.end()) {
    co_await servers->add(parsed);
  } else {
    // Taking over the old id keeps what is stored under it, such as the LAN subnet or the home
    // route, attached to the entry.
    parsed = parsed.copyWith(same->id());
    co_await servers->update(parsed);
  }
  const std::string id = parsed.id();
  co_await repo_->markMyServer(id);
  // Text without a LAN leaves a subnet stored earlier in place.
  if (const auto lan = lanSubnetOf(trimmed); lan && !lan->empty()) {
    co_await repo_->setLanSubnet(id, *lan);
    ref().invalidate(homeLanSubnetsProvider);
  }
  ref().invalidate(myServerIdsProvider);
  co_return id;
}

// Turns this machine's own link into a list entry and connects with it as the selected server. The
// stored parameters must be loaded first, because the link is made from them; without a link it
// throws before the list is touched.
ui::Task<std::string> SelfServerController::connectToThisServer() {
  co_await ready();
  const auto link = currentLink();
  if (!link) throw std::logic_error("link is not ready");
  Server parsed = parseServerConfig(*link, serverName());
  auto servers = ref().read(serversProvider.notifier());
  const auto local = repo_->localServerId();
  const std::vector<Server> list = ref().read(serversProvider);
  // The remembered id counts only while its entry is still in the list. Otherwise a new entry is
  // added and its id remembered, so repeated calls don't pile up duplicates.
  if (local && findServer(list, *local)) {
    parsed = parsed.copyWith(*local);
    co_await servers->update(parsed);
  } else {
    co_await servers->add(parsed);
    co_await repo_->setLocalServerId(parsed.id());
  }
  const std::string id = parsed.id();
  co_await repo_->markMyServer(id);
  // The server is about to become the selected one, and one server doesn't hold both roles: the
  // home route is given up first.
  if (repo_->homeRouteServerId() == id) {
    co_await repo_->setHomeRouteServerId(std::nullopt);
    ref().invalidate(homeRouteServerIdProvider);
  }
  ref().invalidate(myServerIdsProvider);
  co_await connectTo(id);
  co_return id;
}

ui::Task<void> SelfServerController::reconnect() {
  const ConnectOptions options{.freshConfig = false};
  co_await ref().read(vpnControllerProvider)->connect(options);
}

ui::Task<void> SelfServerController::connectTo(std::string id) {
  // The selection is written before the connect because connect is given no server id.
  co_await ref().read(defaultServerIdProvider.notifier())->set(id);
  ref().read(vpnRotationProvider)->notifyManualServerPick();
  co_await reconnect();
}

// The role of the server decides the path. One marked as an internet exit becomes the selected
// server and stops being the home route; another one becomes the home route, and the selection
// stays on whatever carries the internet. Both paths end in a connect.
ui::Task<void> SelfServerController::connectToSaved(std::string id) {
  const auto exits = repo_->internetRouteServerIds();
  if (std::find(exits.begin(), exits.end(), id) != exits.end()) {
    if (repo_->homeRouteServerId() == id) {
      co_await repo_->setHomeRouteServerId(std::nullopt);
      ref().invalidate(homeRouteServerIdProvider);
    }
    co_await connectTo(id);
    co_return;
  }
  if (repo_->homeRouteServerId() != id) {
    co_await repo_->setHomeRouteServerId(id);
    ref().invalidate(homeRouteServerIdProvider);
  }
  ref().read(vpnRotationProvider)->notifyManualServerPick();
  co_await reconnect();
}

ui::Task<void> SelfServerController::clearHomeRoute() {
  if (!repo_->homeRouteServerId()) co_return;
  co_await repo_->setHomeRouteServerId(std::nullopt);
  ref().invalidate(homeRouteServerIdProvider);
}

// Moves a server between its two roles: enabled makes it an internet exit and the selection,
// disabled makes it the home route. The steps run in order: store the role, fix the home route,
// fix the selection, then reconnect, so that the connect comes after all the writes.
ui::Task<void> SelfServerController::setInternetViaServer(std::string id, bool enabled) {
  co_await repo_->setInternetRouteEnabled(id, enabled);
  ref().invalidate(internetRouteServerIdsProvider);
  const bool isHome = repo_->homeRouteServerId() == id;
  if (enabled && isHome) {
    co_await repo_->setHomeRouteServerId(std::nullopt);
    ref().invalidate(homeRouteServerIdProvider);
  } else if (!enabled && !isHome) {
    co_await repo_->setHomeRouteServerId(id);
    ref().invalidate(homeRouteServerIdProvider);
  }
  // Read after the exit flag was stored, so a server just disabled should no longer be in the
  // list. With exits a and b and a selected, disabling a selects b; disabling b after that falls
  // back to the automatic foreign selection. If some other server is selected, disabling leaves it
  // alone.
  const auto exits = repo_->internetRouteServerIds();
  const auto current = ref().read(defaultServerIdProvider);
  std::optional<std::string> target = id;
  if (!enabled) {
    target = current;
    if (current == id) {
      target = exits.empty() ? std::string(kAutoForeignSelection) : exits.front();
    }
  }
  if (target != current) {
    co_await ref().read(defaultServerIdProvider.notifier())->set(target);
    ref().read(vpnRotationProvider)->notifyManualServerPick();
  }
  // A running tunnel is reconnected in both directions to take the new routes. While it is down,
  // enabling brings it up, but disabling only stores the change.
  if (tunnelUp(ref())) {
    co_await reconnect();
  } else if (enabled) {
    co_await connectTo(id);
  }
}

ui::Task<void> SelfServerController::setLanSubnet(std::string id, std::string subnet) {
  co_await repo_->setLanSubnet(std::move(id), std::string(trimText(subnet)));
  ref().invalidate(homeLanSubnetsProvider);
}

ui::Task<void> SelfServerController::setLanProbe(std::string id, std::string probe) {
  co_await repo_->setLanProbe(std::move(id), std::string(trimText(probe)));
  ref().invalidate(homeLanProbesProvider);
}

// The holders are refreshed last, after the mark, the entry and the local id are gone, so none of
// them is rebuilt from a half-removed server. Dropping the local id makes the next
// connectToThisServer add a new entry.
ui::Task<void> SelfServerController::forget(std::string id) {
  co_await repo_->unmarkMyServer(id);
  co_await ref().read(serversProvider.notifier())->remove(id);
  if (repo_->localServerId() == id) co_await repo_->setLocalServerId(std::nullopt);
  refreshClientHolders();
}

// A blank name or an unknown id changes nothing.
ui::Task<void> SelfServerController::renameServer(std::string id, std::string name) {
  const std::string trimmed(trimText(name));
  if (trimmed.empty()) co_return;
  const std::vector<Server> servers = ref().read(serversProvider);
  const Server* server = findServer(servers, id);
  if (!server) co_return;
  co_await ref().read(serversProvider.notifier())->update(server->copyWith(std::nullopt, trimmed));
  // This machine's server also keeps its name in the parameters, which its links are built from.
  // Waiting for ready ensures that the whole record written back is the stored one with a new
  // name, and not defaults.
  if (repo_->localServerId() == id) {
    co_await ready();
    SelfServerParams params = state().params;
    params.name = trimmed;
    co_await saveParams(std::move(params));
  }
}

}  // namespace app
