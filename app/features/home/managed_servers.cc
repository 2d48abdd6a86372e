/*
 * Reconciles the stored server list with the records the service answers with, through the
 * container's providers, which hold the shared state. syncManagedServers runs its phases one after
 * another under guarded, so an exception ends only the phase it came from. In the first,
 * mirrorServers passes each usable record to mirrorRecord, then drops mirrored servers whose
 * record is gone, and last checks the selection against the result. Latency is separate:
 * probeServerPings starts a measurement, and the hook from installServerPingReport carries the
 * times to the service.
 */
#include "app/features/home/managed_servers.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/models/server_config_parser.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/util/text.h"
#include "app/core/vpn/server_selection.h"
#include "app/features/home/slot_file_servers.h"
#include "app/features/providers/auto_choice_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "ui/loop/future.h"
#include "ui/state/provider_container.h"

namespace app {

namespace {

// Tells mirrored servers from all others: record 5 becomes "managed-5", and the removal and
// probing loops pass over ids without the prefix. A changed prefix would leave servers stored
// under the old one outside those loops.
constexpr std::string_view kManagedPrefix = "managed-";

std::string trimmed(std::string_view text) { return std::string(trimText(text)); }

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Returns a copy, so the caller can still compare against it after the provider's list has
// changed.
std::optional<Server> storedServer(ui::ProviderContainer& c, const std::string& id) {
  const std::vector<Server>& servers = c.read(serversProvider);
  auto found =
      std::find_if(servers.begin(), servers.end(), [&](const Server& s) { return s.id() == id; });
  if (found == servers.end()) return std::nullopt;
  return *found;
}

// Puts the id into the set or takes it out, writing only when that changes something.
template <class P>
ui::Task<void> markIf(ui::ProviderContainer& c, const P& set, std::string id, bool wanted) {
  const bool present = contains(c.read(set), id);
  if (wanted && !present) co_await c.read(set.notifier())->add(std::move(id));
  if (!wanted && present) co_await c.read(set.notifier())->remove(std::move(id));
}

// At most one flag is set; with both clear the record counts as foreign.
struct RecordClass {
  bool russian = false;
  bool nonForeign = false;
};

RecordClass classOf(const AppServer& record) {
  RecordClass out;
  // Either sign is enough: kind "config" with region "ru" is Russian even if the record is marked
  // foreign.
  out.russian = record.kind == "config_ru" || record.region == "ru";
  // A missing foreign flag counts as false, so kind "config" with region "de" and no flag is
  // non-foreign.
  out.nonForeign = !out.russian && !record.isForeign.value_or(false);
  return out;
}

// The text to read the server from: this device's own profile where the record needs one now,
// else the record's configuration.
ui::Task<std::string> profileText(ui::ProviderContainer& c, BillingApiService& api,
                                  const AppServer& record, const std::string& managedId,
                                  RecordClass cls) {
  const std::string ownConfig = trimmed(record.config);
  // A per-device record that is foreign or Russian asks for a profile at once. A non-foreign one,
  // unless its kind is wg_provision, is read from its own configuration until it becomes the
  // default server.
  const bool needsProfile =
      record.perDevice.value_or(false) && (!cls.nonForeign || record.kind == "wg_provision" ||
                                           c.read(defaultServerIdProvider) == managedId);
  std::string text = ownConfig;
  if (needsProfile) {
    try {
      text = trimmed(co_await api.provisionDeviceOnNode(c.read(activeSlotIdProvider), record.id));
    } catch (const std::exception&) {
      text = ownConfig;
    }
  }
  // A blank profile is treated like a failed request. The result is empty only when the record's
  // own configuration is blank too.
  co_return text.empty() ? ownConfig : text;
}

// An unreadable text gives nullopt instead of an exception, so one bad record does not stop the
// records after it.
std::optional<Server> parsedServer(const std::string& text, const std::string& managedId,
                                   const std::string& name) {
  try {
    return parseServerConfig(text, name).copyWith(managedId, name);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

ui::Task<void> mirrorRecord(ui::ProviderContainer& c, BillingApiService& api,
                            const AppServer& record, const std::string& id) {
  const RecordClass cls = classOf(record);
  // Group and marks are written first because the returns below would skip them: a record with an
  // empty or unreadable configuration still has them updated.
  co_await c.read(serverGroupsProvider.notifier())->set(id, record.group);
  co_await markIf(c, whitelistServerIdsProvider, id, record.isWhitelist.value_or(false));
  co_await markIf(c, proxyServerIdsProvider, id, record.isProxy.value_or(false));
  co_await markIf(c, ruServerIdsProvider, id, cls.russian);
  co_await markIf(c, nonForeignServerIdsProvider, id, cls.nonForeign);

  const std::optional<Server> stored = storedServer(c, id);
  if (record.perDevice.value_or(false) && record.kind == "wg_provision" && stored) co_return;
  const std::string text = co_await profileText(c, api, record, id, cls);
  // No text says nothing about the server, so a stored one stays.
  if (text.empty()) co_return;
  const std::optional<Server> parsed = parsedServer(text, id, record.name);
  auto servers = c.read(serversProvider.notifier());

  // These two kinds are not kept in the list: a stored copy is taken out and a new one is not
  // added.
  if (parsed && (parsed->as<Hysteria2Server>() || parsed->as<TuicServer>())) {
    if (stored) co_await servers->remove(id);
    co_return;
  }
  if (!stored) {
    if (!parsed) co_return;
    try {
      co_await servers->add(*parsed);
      co_await c.read(managedServerIdsProvider.notifier())->add(id);
      const bool foreign = !cls.russian && !cls.nonForeign;
      // Only a newly added foreign server fills an empty selection; an existing selection is left
      // to the check at the end of mirrorServers.
      if (foreign && !c.read(defaultServerIdProvider)) {
        co_await c.read(defaultServerIdProvider.notifier())
            ->set(std::string(kAutoForeignSelection));
      }
    } catch (const std::exception&) {
      // The next run adds it again.
    }
    co_return;
  }
  // An unreadable text ends here too, leaving the stored server in use.
  if (!parsed || *parsed == *stored) co_return;
  co_await servers->remove(id);
  co_await servers->add(*parsed);
}

ui::Task<void> mirrorServers(ui::ProviderContainer& c) {
  auto api = c.read(billingApiServiceProvider);
  // A failed fetch throws here, before any change, so it is not mistaken for an empty list that
  // would remove the mirrored servers.
  const std::vector<AppServer> records = co_await api->getServers();
  std::set<std::string, std::less<>> seen;
  for (const AppServer& record : records) {
    // Other kinds pass only when marked per device. A wg_provision record without that mark is not
    // mirrored, though its group is still used below.
    if (record.kind != "config" && record.kind != "config_ru" && !record.perDevice.value_or(false))
      continue;
    const std::string id = std::string(kManagedPrefix) + std::to_string(record.id);
    // Counted before its text is read, so a record with a broken configuration is not taken for a
    // gone one.
    seen.insert(id);
    co_await mirrorRecord(c, *api, record, id);
  }

  // The device's own profile joins the group of the service's provisioned servers.
  auto provisioned = std::find_if(records.begin(), records.end(),
                                  [](const AppServer& r) { return r.kind == "wg_provision"; });
  if (provisioned != records.end()) {
    const std::vector<std::string> managed = c.read(managedServerIdsProvider);
    for (const std::string& id : managed) {
      if (!id.starts_with(kManagedPrefix))
        co_await c.read(serverGroupsProvider.notifier())->set(id, provisioned->group);
    }
  }

  // Whitelist and proxy marks outlive the server, as the user may have set them.
  const std::vector<std::string> managed = c.read(managedServerIdsProvider);
  // Walks a copy, since the body takes ids out of the provider's list.
  for (const std::string& id : managed) {
    if (!id.starts_with(kManagedPrefix) || seen.contains(id)) continue;
    co_await c.read(serversProvider.notifier())->remove(id);
    co_await c.read(managedServerIdsProvider.notifier())->remove(id);
    co_await c.read(ruServerIdsProvider.notifier())->remove(id);
    co_await c.read(nonForeignServerIdsProvider.notifier())->remove(id);
    co_await c.read(serverGroupsProvider.notifier())->set(id, "");
  }

  std::vector<std::string> listed;
  for (const Server& server : c.read(serversProvider)) listed.push_back(server.id());
  // Checked last, when servers and groups have their new state: a selected "managed-3" that was
  // just removed becomes the automatic foreign choice.
  if (isUnavailableManagedSelection(c.read(defaultServerIdProvider), listed,
                                    c.read(serverGroupsProvider))) {
    co_await c.read(defaultServerIdProvider.notifier())->set(std::string(kAutoForeignSelection));
  }
}

ui::Task<void> refreshRuDomains(ui::ProviderContainer& c) {
  auto domains = co_await c.read(billingApiServiceProvider)->getRuDomains();
  // An empty answer empties the service's part of the list.
  co_await c.read(ruDomainsProvider.notifier())->setServerList(std::move(domains));
}

ui::Task<void> refreshForceTunnel(ui::ProviderContainer& c) {
  auto entries = co_await c.read(billingApiServiceProvider)->getForceTunnel();
  // An empty answer leaves the stored list alone, unlike the domestic domains above.
  if (entries.empty()) co_return;
  co_await c.read(forceTunnelProvider.notifier())->setServerList(std::move(entries));
}

ui::Task<void> refreshRelays(ui::ProviderContainer& c) {
  auto relays = co_await c.read(billingApiServiceProvider)->getFsRelays();
  if (relays.empty()) co_return;
  co_await c.read(slotFileServersProvider)
      ->setFsRelays(c.read(activeSlotIdProvider), std::move(relays));
}

template <class F>
ui::Task<void> guarded(F phase, ui::ProviderContainer& c) {
  try {
    co_await phase(c);
  } catch (const std::exception&) {
    // Each phase keeps what it had; the next run tries again.
  }
}

}  // namespace

ui::Task<void> syncManagedServers(HomeRunScope scope) {
  // The phases keep this reference across their waits, so the container must live until the task
  // ends.
  ui::ProviderContainer& c = *scope.container;
  co_await guarded(mirrorServers, c);
  co_await guarded(refreshRuDomains, c);
  co_await guarded(refreshForceTunnel, c);
  co_await guarded(refreshRelays, c);
}

void probeServerPings(HomeRunScope scope) {
  ui::ProviderContainer& c = *scope.container;
  if (vpnStatusNow(c) == VpnState::connected) return;
  std::vector<Server> managed;
  for (const Server& server : c.read(serversProvider)) {
    if (server.id().starts_with(kManagedPrefix)) managed.push_back(server);
  }
  if (managed.empty()) return;
  // The task owns its copies of the probe and the servers, as this function does not wait for the
  // result.
  ui::runToEnd(
      [probe = c.read(latencyProbeProvider), managed = std::move(managed)]() -> ui::Task<void> {
        co_await probe->probeServerPings(managed);
      });
}

void installServerPingReport(ui::ProviderContainer& container) {
  // The hook holds the API object read at this moment, and each report takes its own handle to it
  // along with the pairs.
  container.read(latencyProbeProvider)
      ->setReportHook([api = container.read(billingApiServiceProvider)](LatencyPairs pairs) {
        ui::runToEnd([api, pairs = std::move(pairs)]() -> ui::Task<void> {
          co_await api->reportServerPings(pairs);
        });
      });
}

}  // namespace app
