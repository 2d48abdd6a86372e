/*
 * Fetches configurations from the billing service and puts them into the server list. A node's
 * server is replaced under its existing id, while a device profile comes in under its own id and
 * pushes out the earlier ones of the same name. The two fetching functions turn exceptions into
 * false; importDeviceConfig lets them through, and fetchFreshConfig catches them for it.
 */
#include "app/features/providers/service_configs.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <optional>
#include <vector>

#include "app/core/models/server_config_parser.h"
#include "app/core/models/wireguard_conf_parser.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/routing/auto_eligibility.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/routing_providers.h"

namespace app {

namespace {

std::optional<std::int64_t> nodeOf(std::string_view serverId) {
  constexpr std::string_view kPrefix = "managed-";
  if (!serverId.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = serverId.substr(kPrefix.size());
  std::int64_t node = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), node);
  // The whole rest must be a number: "managed-5" gives 5, while "managed-", "managed-5x" and a
  // number too large for 64 bits give nothing.
  if (rest.empty() || error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return node;
}

}  // namespace

ui::Task<bool> reprovisionNode(ui::Ref& ref, std::string serverId) {
  const std::optional<std::int64_t> node = nodeOf(serverId);
  if (!node) co_return false;
  try {
    auto api = ref.read(billingApiServiceProvider);
    const std::vector<AppServer> offered = co_await api->getServers();
    auto entry = std::find_if(offered.begin(), offered.end(),
                              [&](const AppServer& s) { return s.id == *node; });
    // A node without the per-device flag counts as shared and is refused before anything is
    // provisioned.
    if (entry == offered.end() || !entry->perDevice.value_or(false)) co_return false;
    const std::string name = entry->name;
    const std::string clientId = ref.read(activeSlotIdProvider);
    const std::string text = trimBlanks(co_await api->provisionDeviceOnNode(clientId, *node));
    if (text.empty()) co_return false;
    // The parsed server is given the stored id again, so the update finds the entry it has to
    // replace.
    Server server = parseServerConfig(text, name).copyWith(serverId);
    co_await ref.read(serversProvider.notifier())->update(std::move(server));
    co_return true;
  } catch (const std::exception&) {
    co_return false;
  }
}

ui::Task<bool> fetchFreshConfig(ui::Ref& ref) {
  try {
    auto api = ref.read(billingApiServiceProvider);
    std::string text = co_await api->reprovisionDevice(ref.read(activeSlotIdProvider));
    co_await importDeviceConfig(ref, std::move(text));
    co_return true;
  } catch (const std::exception&) {
    co_return false;
  }
}

ui::Task<void> importDeviceConfig(ui::Ref& ref, std::string text) {
  Server fresh = parseWireGuardConf(text, std::string(kDeviceServerName));
  const std::string freshId = fresh.id();
  // Ids are copied out first because the writes below change the list being walked. The fresh id
  // is skipped so that the import cannot remove its own server.
  std::vector<std::string> earlier;
  for (const Server& server : ref.read(serversProvider)) {
    if (server.name() == kDeviceServerName && server.id() != freshId)
      earlier.push_back(server.id());
  }
  co_await ref.read(serversProvider.notifier())->add(std::move(fresh));
  co_await ref.read(managedServerIdsProvider.notifier())->add(freshId);

  const std::optional<std::string> selection = ref.read(defaultServerIdProvider);
  // The choice moves only if there was none or it is about to be removed, and it moves before the
  // removal so that it does not point at a missing server.
  if (!selection || std::find(earlier.begin(), earlier.end(), *selection) != earlier.end())
    co_await ref.read(defaultServerIdProvider.notifier())->set(freshId);
  for (const std::string& id : earlier) {
    co_await ref.read(managedServerIdsProvider.notifier())->remove(id);
    co_await ref.read(serversProvider.notifier())->remove(id);
  }
}

}  // namespace app
