#pragma once

// Everything the self-hosted servers store: both parameter records (in the secret store: they
// hold private keys), the wanted and autostart flags, the external host, and the user's own
// servers on the client side. All keys are device-wide, never scoped by account slot.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/features/myserver/self_server_params.h"
#include "ui/loop/task.h"

namespace app {

class RoutingRepository;

namespace selfserverkeys {
inline constexpr const char* kParams = "skelvan.selfserver.params.v1";
inline constexpr const char* kWgParams = "skelvan.selfserver.wg_params.v1";
inline constexpr const char* kWanted = "skelvan.selfserver.wanted.v1";
inline constexpr const char* kWgWanted = "skelvan.selfserver.wg_wanted.v1";
inline constexpr const char* kAutostart = "skelvan.selfserver.autostart.v1";
inline constexpr const char* kWgAutostart = "skelvan.selfserver.wg_autostart.v1";
inline constexpr const char* kExternalHost = "skelvan.selfserver.external_host.v1";
inline constexpr const char* kMyServerIds = "skelvan.selfserver.my_server_ids.v1";
inline constexpr const char* kLocalServerId = "skelvan.selfserver.local_server_id.v1";
inline constexpr const char* kHomeRoute = "skelvan.selfserver.home_route.v1";
inline constexpr const char* kInternetRouteIds = "skelvan.selfserver.internet_route_ids.v1";
inline constexpr const char* kLanProbes = "skelvan.selfserver.lan_probes.v1";
inline constexpr const char* kLanSubnets = "skelvan.selfserver.lan_subnets.v1";
// The port each server mode last mapped on the router, until the mapping is removed.
inline constexpr const char* kMappedPort = "skelvan.selfserver.upnp_port.v1";
inline constexpr const char* kWgMappedPort = "skelvan.selfserver.wg_upnp_port.v1";
}  // namespace selfserverkeys

// Server id to value, in the order of first appearance.
using IdValueList = std::vector<std::pair<std::string, std::string>>;

class SelfServerRepository {
 public:
  // Keeps a reference: the repository holds the settings store and the secret store.
  explicit SelfServerRepository(RoutingRepository& repo) : repo_(repo) {}

  // An absent or unreadable record gives the default one.
  ui::Task<SelfServerParams> load();
  ui::Task<void> save(SelfServerParams params);
  ui::Task<SelfServerWgParams> loadWg();
  ui::Task<void> saveWg(SelfServerWgParams params);

  // A flag of this subsystem by its key, false when absent.
  bool flag(const char* key) const;
  ui::Task<void> setFlag(const char* key, bool value);
  bool wanted() const;
  ui::Task<void> setWanted(bool value);
  bool wgWanted() const;
  ui::Task<void> setWgWanted(bool value);
  bool autostart() const;
  ui::Task<void> setAutostart(bool value);
  bool wgAutostart() const;
  ui::Task<void> setWgAutostart(bool value);
  // None or empty removes the key.
  std::optional<std::string> externalHost() const;
  ui::Task<void> setExternalHost(std::optional<std::string> host);

  std::vector<std::string> myServerIds() const;
  ui::Task<void> markMyServer(std::string id);
  // Also forgets the id's LAN subnet and probe, its home route and its internet exit.
  ui::Task<void> unmarkMyServer(std::string id);
  std::optional<std::string> localServerId() const;
  ui::Task<void> setLocalServerId(std::optional<std::string> id);
  std::optional<std::string> homeRouteServerId() const;
  ui::Task<void> setHomeRouteServerId(std::optional<std::string> id);
  std::vector<std::string> internetRouteServerIds() const;
  ui::Task<void> setInternetRouteEnabled(std::string id, bool enabled);
  IdValueList lanProbes() const;
  ui::Task<void> setLanProbe(std::string id, std::optional<std::string> probe);
  // The router mapping a server mode left in place, under kMappedPort or kWgMappedPort.
  std::optional<std::int64_t> mappedPort(const char* key) const;
  ui::Task<void> setMappedPort(const char* key, std::optional<std::int64_t> port);
  IdValueList lanSubnets() const;
  ui::Task<void> setLanSubnet(std::string id, std::optional<std::string> subnet);

 private:
  std::optional<std::string> text(const char* key) const;
  std::vector<std::string> list(const char* key) const;
  ui::Task<void> setText(const char* key, std::optional<std::string> value);
  IdValueList idValues(const char* key) const;
  ui::Task<void> setIdValue(const char* key, std::string id, std::optional<std::string> value);

  RoutingRepository& repo_;
};

// The id=value entries of a stored list: entries without "=" or starting with it are skipped,
// a repeated id keeps its first place and takes the last value.
IdValueList readIdValues(const std::vector<std::string>& entries);

}  // namespace app
