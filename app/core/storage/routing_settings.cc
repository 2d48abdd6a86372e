// The routing and VPN settings of RoutingRepository: global, one value for the device.

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "app/core/models/installed_app.h"
#include "app/core/storage/force_tunnel_list.h"
#include "app/core/storage/routing_repository.h"
#include "app/core/storage/settings_keys.h"
#include "app/core/storage/stored_json.h"
#include "app/core/storage/text_case.h"
#include "app/core/util/text.h"
#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"

namespace app {

namespace {

// Every span here is in milliseconds, the unit of now_() and of the stored "at" stamps, so they
// can be compared without conversion.
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;
// A server marked dead is avoided for this long; marks older than kLivenessKept are dropped.
constexpr std::int64_t kDeadFor = kHour / 2;
constexpr std::int64_t kLivenessKept = kHour;
// The server used on a network is offered again for this long and forgotten after the second.
constexpr std::int64_t kNetworkRemembered = 30 * kDay;
constexpr std::int64_t kNetworkKept = 60 * kDay;

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Keeps the first position of a repeated item: adding "b" to [b, a] leaves [b, a]. The id sets and
// the effective lists below rely on this for their order.
void appendUnique(std::vector<std::string>& list, std::string item) {
  if (!contains(list, item)) list.push_back(std::move(item));
}

// Domains must pass through here before they are compared, since contains and erase match exactly:
// " Ya.RU " becomes "ya.ru".
std::string normalizedDomain(std::string_view domain) { return lowerCase(trimText(domain)); }

// The text a value shows when it is not a string, as the app always printed such values.
std::string textForm(const boost::json::value& value) {
  // Recurses into arrays and objects. Strings lose their quotes at every depth, so the array
  // [1,"x"] gives the text "[1, x]", which is not JSON and must not be parsed back.
  switch (value.kind()) {
    case boost::json::kind::string:
      return std::string(value.get_string());
    case boost::json::kind::double_:
      return platform::doubleText(value.get_double());
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::array: {
      std::string text = "[";
      for (const auto& item : value.get_array()) {
        if (text.size() > 1) text += ", ";
        text += textForm(item);
      }
      return text + "]";
    }
    case boost::json::kind::object: {
      std::string text = "{";
      for (const auto& member : value.get_object()) {
        if (text.size() > 1) text += ", ";
        text += std::string(member.key()) + ": " + textForm(member.value());
      }
      return text + "}";
    }
    // Booleans and integers end here, and their JSON form is already the text wanted: 5 gives "5"
    // and true gives "true".
    default:
      return platform::encodeJson(value);
  }
}

// Drops all rules of the app, not just the first, and keeps the order of the others. The list is
// taken by value, so callers either move theirs in or hand over a fresh one.
std::vector<AppRouteRule> withoutApp(std::vector<AppRouteRule> rules, std::string_view app) {
  std::erase_if(rules, [&](const AppRouteRule& r) { return r.packageName == app; });
  return rules;
}

}  // namespace

// ---- Plain values ----

bool RoutingRepository::boolOr(std::string_view key, bool fallback) {
  return store_.getBool(key).value_or(fallback);
}

std::string RoutingRepository::stringOr(std::string_view key, std::string_view fallback) {
  return store_.getString(key).value_or(std::string(fallback));
}

// No value means the key itself goes, so a later read finds nothing rather than an empty string.
// An empty string that does arrive is stored as it is; callers that treat it as "none" must reset
// it first.
ui::Task<void> RoutingRepository::setOrRemove(std::string key, std::optional<std::string> value) {
  if (!value) return store_.remove(std::move(key));
  return store_.setString(std::move(key), std::move(*value));
}

std::optional<std::string> RoutingRepository::getDefaultServerId() {
  auto selection = store_.getString(keys::kDefaultServer);
  // Translates the older selection on reading only; the stored text stays. An absent selection
  // compares unequal to the literal and is returned as nullopt.
  if (selection == "__auto__") return "__auto_foreign__";
  return selection;
}

ui::Task<void> RoutingRepository::setDefaultServerId(std::optional<std::string> selection) {
  return setOrRemove(keys::kDefaultServer, std::move(selection));
}

std::optional<std::string> RoutingRepository::getLastAutoResolvedId() {
  return store_.getString(keys::kLastResolvedId);
}

ui::Task<void> RoutingRepository::setLastAutoResolvedId(std::optional<std::string> serverId) {
  // An empty id counts as no id, so the key is removed and the getter never has to tell the two
  // apart for values saved here.
  if (serverId && serverId->empty()) serverId.reset();
  return setOrRemove(keys::kLastResolvedId, std::move(serverId));
}

// The newest key wins, then the older mode, then the still older flag. A mode with an unknown name
// does not decide anything and falls through to the flag: mode "other" with bypass false gives
// "__auto_foreign__". Nothing is written back, so the older keys keep counting until
// setRuRouteTarget stores a target.
std::string RoutingRepository::getRuRouteTarget() {
  if (auto target = store_.getString(keys::kRuRouteTarget)) return *target;
  if (auto mode = store_.getString(keys::kRussiaRouteModeOld)) {
    if (*mode == "direct") return "__direct__";
    if (*mode == "foreignVpn") return "__auto_foreign__";
    if (*mode == "russiaVpn") return "__auto_ru__";
  }
  if (auto bypass = store_.getBool(keys::kBypassRussiaOld)) {
    return *bypass ? "__direct__" : "__auto_foreign__";
  }
  return "__direct__";
}

ui::Task<void> RoutingRepository::setRuRouteTarget(std::string target) {
  return store_.setString(keys::kRuRouteTarget, std::move(target));
}

bool RoutingRepository::getRuWideDomains() { return boolOr(keys::kRuWideDomains, false); }
ui::Task<void> RoutingRepository::setRuWideDomains(bool wide) {
  return store_.setBool(keys::kRuWideDomains, wide);
}

AdBlockMode RoutingRepository::getAdBlockMode() {
  auto name = store_.getString(keys::kAdBlock);
  // The view points into name, which therefore has to stay alive until the call returns. A missing
  // setting is passed on as nullopt, leaving the choice of a default to adBlockModeFromName.
  return adBlockModeFromName(name ? std::optional<std::string_view>(*name) : std::nullopt);
}
ui::Task<void> RoutingRepository::setAdBlockMode(AdBlockMode mode) {
  return store_.setString(keys::kAdBlock, std::string(storedName(mode)));
}

SplitTunnelConfig RoutingRepository::getSplitTunnel() {
  auto json = readJsonStrict(store_, keys::kSplitTunnel);
  // Null yields the default configuration, whereas any other value that is not an object throws.
  // Callers have to be ready for JsonReadError, because damaged settings are not quietly replaced
  // by defaults.
  if (json.is_null()) return {};
  if (!json.is_object()) {
    throw platform::JsonReadError(
        keys::kSplitTunnel, "expected map, got " + std::string(platform::jsonClassName(json)));
  }
  return SplitTunnelConfig::fromJson(json.get_object());
}
ui::Task<void> RoutingRepository::setSplitTunnel(const SplitTunnelConfig& config) {
  return store_.setString(keys::kSplitTunnel, platform::encodeJson(config.toJson()));
}

bool RoutingRepository::getKillSwitch() { return boolOr(keys::kKillSwitch, false); }
ui::Task<void> RoutingRepository::setKillSwitch(bool on) {
  return store_.setBool(keys::kKillSwitch, on);
}

std::optional<MockLocation> RoutingRepository::getActiveMock() {
  auto text = store_.getString(keys::kActiveMock);
  return MockLocation::decode(text ? std::optional<std::string_view>(*text) : std::nullopt);
}
// Passing nullopt switches the mock off by removing its key.
ui::Task<void> RoutingRepository::setActiveMock(std::optional<MockLocation> location) {
  return setOrRemove(keys::kActiveMock,
                     location ? std::optional(location->encode()) : std::nullopt);
}

std::vector<MockLocation> RoutingRepository::getMockFavorites() {
  std::vector<MockLocation> favourites;
  for (const auto& text :
       store_.getStringList(keys::kMockFavorites).value_or(platform::StringList{})) {
    // An entry that does not decode is skipped, so one damaged text does not cost the user the
    // rest of the list. Saving the result afterwards drops that entry for good, since the setter
    // replaces the whole list.
    if (auto location = MockLocation::decode(text)) favourites.push_back(std::move(*location));
  }
  return favourites;
}
ui::Task<void> RoutingRepository::setMockFavorites(const std::vector<MockLocation>& locations) {
  platform::StringList texts;
  for (const auto& location : locations) texts.push_back(location.encode());
  return store_.setStringList(keys::kMockFavorites, std::move(texts));
}

bool RoutingRepository::getManualStop() { return boolOr(keys::kManualStop, false); }
ui::Task<void> RoutingRepository::setManualStop(bool stopped) {
  return store_.setBool(keys::kManualStop, stopped);
}

bool RoutingRepository::getAmsterdamProvisioned() { return boolOr(keys::kAmsterdamDone, false); }
ui::Task<void> RoutingRepository::setAmsterdamProvisioned() {
  return store_.setBool(keys::kAmsterdamDone, true);
}

// ---- Rules ----

std::vector<AppRouteRule> RoutingRepository::getRules() {
  // Reads all or nothing: one malformed item throws instead of being skipped. The methods that
  // read, change and save rules depend on that, as a shortened list would otherwise be written
  // back over the user's rules.
  auto json = readJsonStrict(store_, keys::kRules);
  if (json.is_null()) return {};
  if (!json.is_array()) {
    throw platform::JsonReadError(
        keys::kRules, "expected list, got " + std::string(platform::jsonClassName(json)));
  }
  std::vector<AppRouteRule> rules;
  for (const auto& item : json.get_array()) {
    if (!item.is_object()) {
      throw platform::JsonReadError(
          keys::kRules, "expected map, got " + std::string(platform::jsonClassName(item)));
    }
    rules.push_back(AppRouteRule::fromJson(item.get_object()));
  }
  return rules;
}

// Replaces the stored list as a whole and keeps its order. Repeated applications are not checked
// for here; upsertRule and reconcileRuAppRules take the old rules out before they add one.
ui::Task<void> RoutingRepository::saveRules(const std::vector<AppRouteRule>& rules) {
  boost::json::array list;
  for (const auto& rule : rules) list.emplace_back(rule.toJson());
  return store_.setString(keys::kRules, platform::encodeJson(list));
}

ui::Task<std::vector<AppRouteRule>> RoutingRepository::upsertRule(AppRouteRule rule) {
  // Must run before the move below, because it still reads the package name from rule. If getRules
  // throws, the coroutine ends here and the stored text is untouched.
  auto rules = withoutApp(getRules(), rule.packageName);
  // The new rule goes to the end, wherever the old one stood: [a, b, a] with a new a becomes [b,
  // a].
  rules.push_back(std::move(rule));
  co_await saveRules(rules);
  co_return rules;
}

// Saves and returns the remaining rules even when the application had none. As in upsertRule,
// malformed stored rules throw before anything is saved.
ui::Task<std::vector<AppRouteRule>> RoutingRepository::removeRule(std::string packageName) {
  auto rules = withoutApp(getRules(), packageName);
  co_await saveRules(rules);
  co_return rules;
}

// ---- Id sets ----

std::vector<std::string> RoutingRepository::readSet(std::string_view key) {
  // The store holds plain lists, so uniqueness is established on each read: repeats collapse to
  // their first occurrence and a missing key gives an empty set.
  std::vector<std::string> set;
  for (auto& item : store_.getStringList(key).value_or(platform::StringList{})) {
    appendUnique(set, std::move(item));
  }
  return set;
}

ui::Task<void> RoutingRepository::addToSet(std::string key, std::string id) {
  // The key is read here first because it is moved into the store call at the end. The list is
  // written again even if the id was already in it.
  auto set = readSet(key);
  appendUnique(set, std::move(id));
  return store_.setStringList(std::move(key), std::move(set));
}

ui::Task<void> RoutingRepository::removeFromSet(std::string key, std::string id) {
  auto set = readSet(key);
  // An id that is not in the set is no error; the same list is simply stored again.
  std::erase(set, id);
  return store_.setStringList(std::move(key), std::move(set));
}

std::vector<std::string> RoutingRepository::getManagedServerIds() {
  return readSet(keys::kManagedServers);
}
// The id sets from here on each live under their own key and are not checked against one another,
// so an id may be in several at once, and removing it from one leaves the others alone.
ui::Task<void> RoutingRepository::addManagedServerId(std::string id) {
  return addToSet(keys::kManagedServers, std::move(id));
}
ui::Task<void> RoutingRepository::removeManagedServerId(std::string id) {
  return removeFromSet(keys::kManagedServers, std::move(id));
}
std::vector<std::string> RoutingRepository::getNonForeignServerIds() {
  return readSet(keys::kNonForeignServers);
}
ui::Task<void> RoutingRepository::addNonForeignServerId(std::string id) {
  return addToSet(keys::kNonForeignServers, std::move(id));
}
ui::Task<void> RoutingRepository::removeNonForeignServerId(std::string id) {
  return removeFromSet(keys::kNonForeignServers, std::move(id));
}
std::vector<std::string> RoutingRepository::getRuServerIds() { return readSet(keys::kRuServers); }
ui::Task<void> RoutingRepository::addRuServerId(std::string id) {
  return addToSet(keys::kRuServers, std::move(id));
}
ui::Task<void> RoutingRepository::removeRuServerId(std::string id) {
  return removeFromSet(keys::kRuServers, std::move(id));
}
std::vector<std::string> RoutingRepository::getProxyServerIds() {
  return readSet(keys::kProxyServers);
}
ui::Task<void> RoutingRepository::addProxyServerId(std::string id) {
  return addToSet(keys::kProxyServers, std::move(id));
}
ui::Task<void> RoutingRepository::removeProxyServerId(std::string id) {
  return removeFromSet(keys::kProxyServers, std::move(id));
}
std::vector<std::string> RoutingRepository::getWhitelistServerIds() {
  return readSet(keys::kWhitelistServers);
}
ui::Task<void> RoutingRepository::addWhitelistServerId(std::string id) {
  return addToSet(keys::kWhitelistServers, std::move(id));
}
ui::Task<void> RoutingRepository::removeWhitelistServerId(std::string id) {
  return removeFromSet(keys::kWhitelistServers, std::move(id));
}

// ---- Groups, liveness, per-network memory ----

ServerGroups RoutingRepository::getServerGroups() {
  ServerGroups groups;
  // Values that are not strings are shown as text instead of being dropped, so the number 5
  // appears as the group "5".
  for (const auto& member : readObjectOrEmpty(store_, keys::kServerGroups)) {
    groups.emplace_back(std::string(member.key()), textForm(member.value()));
  }
  return groups;
}

// A blank name takes the server out of its group. Both early returns skip the write, so listeners
// on the store hear nothing when nothing changes.
ui::Task<void> RoutingRepository::setServerGroup(std::string serverId, std::string name) {
  auto groups = readObjectOrEmpty(store_, keys::kServerGroups);
  auto trimmed = std::string(trimText(name));
  auto* current = groups.if_contains(serverId);
  if (trimmed.empty()) {
    if (!current) co_return;
    // This erase puts the last member in the place of the removed one, so the order of the
    // remaining groups can change: removing b from [a, b, c, d] leaves [a, d, c].
    groups.erase(serverId);
  } else {
    // Compares the shown text, not the JSON value: a stored number 5 equals the name "5" and is
    // left as a number.
    if (current && textForm(*current) == trimmed) co_return;
    groups[serverId] = trimmed;
  }
  co_await store_.setString(keys::kServerGroups, platform::encodeJson(groups));
}

std::vector<std::string> RoutingRepository::getDeadServerIds() {
  // A double, to match what millisOf yields. Clock values near 1.7e12 are far below 2^53, so whole
  // milliseconds stay exact and the limit is sharp: a mark aged 1,800,000 ms still counts, one
  // aged 1,800,001 ms does not.
  const double now = static_cast<double>(now_());
  std::vector<std::string> dead;
  for (const auto& member : readObjectOrEmpty(store_, keys::kServerLiveness)) {
    const auto* entry = member.value().if_object();
    // Members of an unexpected shape are passed over, so one bad mark does not hide the good ones.
    // Expired marks are only left out of the answer; removing them is up to setServerDead.
    if (!entry) continue;
    const auto* flag = entry->if_contains("dead");
    if (flag && flag->is_bool() && flag->get_bool() &&
        now - millisOf(entry->if_contains("at")) <= kDeadFor) {
      dead.emplace_back(member.key());
    }
  }
  return dead;
}

// Also the place where old marks are cleaned out. A server that works again is not removed but
// stored with "dead" false and a fresh time, so it is an entry like any other until it ages out.
ui::Task<void> RoutingRepository::setServerDead(std::string serverId, bool dead) {
  if (serverId.empty()) co_return;
  const std::int64_t now = now_();
  boost::json::object kept;
  for (const auto& member : readObjectOrEmpty(store_, keys::kServerLiveness)) {
    const auto* entry = member.value().if_object();
    // A mark exactly one hour old is kept. With now at 1700003660000 the limit is 1700000060000,
    // so a mark from 1700000000000 goes and one from 1700003600000 stays. Members that are not
    // objects go as well.
    if (entry && millisOf(entry->if_contains("at")) >= static_cast<double>(now - kLivenessKept)) {
      kept.emplace(member.key(), member.value());
    }
  }
  // Comes after the cleaning, so the mark just set cannot be dropped by it and replaces any
  // earlier mark of the same server.
  kept[serverId] = boost::json::object{{"dead", dead}, {"at", now}};
  co_await store_.setString(keys::kServerLiveness, platform::encodeJson(kept));
}

std::optional<std::string> RoutingRepository::getNetworkTransport(std::string_view networkKey) {
  if (networkKey.empty()) return std::nullopt;
  auto networks = readObjectOrEmpty(store_, keys::kNetworkTransport);
  // Two steps, since the network may be unknown or its member may not be an object; both end in
  // nullopt.
  const auto* found = networks.if_contains(networkKey);
  const auto* entry = found ? found->if_object() : nullptr;
  if (!entry) return std::nullopt;
  // Past the thirty days the entry is ignored but stays in the store. It is removed by a later
  // setNetworkTransport that writes, once it is more than sixty days old.
  if (static_cast<double>(now_()) - millisOf(entry->if_contains("at")) > kNetworkRemembered) {
    return std::nullopt;
  }
  const auto* id = entry->if_contains("id");
  if (!id || !id->is_string() || id->get_string().empty()) return std::nullopt;
  return std::string(id->get_string());
}

ui::Task<void> RoutingRepository::setNetworkTransport(std::string networkKey,
                                                      std::string serverId) {
  // Neither an unnamed network nor an empty server id is recorded, so the getter's nullopt for an
  // empty key holds.
  if (networkKey.empty() || serverId.empty()) co_return;
  const std::int64_t now = now_();
  boost::json::object kept;
  for (const auto& member : readObjectOrEmpty(store_, keys::kNetworkTransport)) {
    const auto* entry = member.value().if_object();
    if (entry && millisOf(entry->if_contains("at")) >= static_cast<double>(now - kNetworkKept)) {
      kept.emplace(member.key(), member.value());
    }
  }
  if (const auto* current = kept.if_contains(networkKey)) {
    // Cannot throw: the loop above let only objects into kept.
    const auto* id = current->get_object().if_contains("id");
    // The same server again writes nothing, so the stored time stays that of the first recording
    // and the cleaned copy is discarded.
    if (id && id->is_string() && id->get_string() == serverId) co_return;
  }
  kept[networkKey] = boost::json::object{{"id", serverId}, {"at", now}};
  co_await store_.setString(keys::kNetworkTransport, platform::encodeJson(kept));
}

// ---- Force tunnel ----

std::vector<std::string> RoutingRepository::getForceTunnel() {
  auto stored = store_.getStringList(keys::kForceTunnel);
  // An empty stored list counts as no list. Saving an empty one is therefore the way back to the
  // built-in entries, not a way to tunnel nothing.
  if (stored && !stored->empty()) return *stored;
  return builtInForceTunnelList();
}

// Entries are trimmed and blank ones dropped, but case, order and repeats stay: [" a.com ", "",
// "a.com"] is stored as [a.com, a.com]. If only blanks arrive, the stored list is empty and
// getForceTunnel answers with the built-in one.
ui::Task<void> RoutingRepository::setForceTunnelServer(std::vector<std::string> entries) {
  platform::StringList kept;
  for (const auto& entry : entries) {
    if (auto trimmed = trimText(entry); !trimmed.empty()) kept.emplace_back(trimmed);
  }
  return store_.setStringList(keys::kForceTunnel, std::move(kept));
}

// ---- Domestic (RU) domains ----

std::vector<std::string> RoutingRepository::getRuDomainsServer() {
  // The older key is read only while the new one is absent. A stored list that is empty still
  // counts, so clearing the server list does not bring the old domains back.
  if (auto list = store_.getStringList(keys::kRuDomainsServer)) return *list;
  return store_.getStringList(keys::kRuDomainsOld).value_or(platform::StringList{});
}

std::vector<std::string> RoutingRepository::readDomainSet(std::string_view key) {
  std::vector<std::string> set;
  for (const auto& item : readSet(key)) {
    // Unique raw texts can become equal once normalised, such as "VK.com" and "vk.com", so repeats
    // are checked a second time here.
    if (auto domain = normalizedDomain(item); !domain.empty()) appendUnique(set, domain);
  }
  return set;
}

std::vector<std::string> RoutingRepository::getRuDomainsAdded() {
  return readDomainSet(keys::kRuDomainsAdded);
}
std::vector<std::string> RoutingRepository::getRuDomainsRemoved() {
  return readDomainSet(keys::kRuDomainsRemoved);
}

// Normalises but does not remove repeats; getEffectiveRuDomains does that when it merges the
// lists.
ui::Task<void> RoutingRepository::setRuDomainsServer(std::vector<std::string> domains) {
  platform::StringList kept;
  for (const auto& domain : domains) {
    if (auto normal = normalizedDomain(domain); !normal.empty()) kept.push_back(normal);
  }
  return store_.setStringList(keys::kRuDomainsServer, std::move(kept));
}

// Keeps a domain in at most one of the two user lists: putting it in "added" takes it out of
// "removed". It is recorded even if the server list already names it, so it stays in effect should
// a later server list drop it.
ui::Task<void> RoutingRepository::addRuDomain(std::string domain) {
  auto normal = normalizedDomain(domain);
  if (normal.empty()) co_return;
  auto added = readDomainSet(keys::kRuDomainsAdded);
  auto removed = readDomainSet(keys::kRuDomainsRemoved);
  appendUnique(added, normal);
  std::erase(removed, normal);
  // The lists are saved by two separate writes. Between them the domain can be in both, and it
  // then still reads as removed, because the removed list wins in getEffectiveRuDomains.
  co_await store_.setStringList(keys::kRuDomainsAdded, std::move(added));
  co_await store_.setStringList(keys::kRuDomainsRemoved, std::move(removed));
}

// The mirror of addRuDomain. The domain is remembered as removed even if no list holds it, so a
// server list that names it later cannot bring it back.
ui::Task<void> RoutingRepository::removeRuDomain(std::string domain) {
  auto normal = normalizedDomain(domain);
  if (normal.empty()) co_return;
  auto added = readDomainSet(keys::kRuDomainsAdded);
  auto removed = readDomainSet(keys::kRuDomainsRemoved);
  std::erase(added, normal);
  appendUnique(removed, normal);
  co_await store_.setStringList(keys::kRuDomainsAdded, std::move(added));
  co_await store_.setStringList(keys::kRuDomainsRemoved, std::move(removed));
}

std::vector<std::string> RoutingRepository::getEffectiveRuDomains() {
  auto removed = getRuDomainsRemoved();
  std::vector<std::string> effective;
  // Server entries come first and the user's additions follow, each domain at its first position.
  // Server [ya.ru, vk.com], added [maps.ru, ya.ru] and removed [vk.com] give [ya.ru, maps.ru].
  for (const auto& list : {getRuDomainsServer(), getRuDomainsAdded()}) {
    for (const auto& entry : list) {
      // Needed although the setter normalises: a list that comes from the older key is returned as
      // it was stored.
      auto domain = normalizedDomain(entry);
      if (!domain.empty() && !contains(removed, domain)) appendUnique(effective, domain);
    }
  }
  return effective;
}

// ---- Domestic (RU) applications ----

std::vector<std::string> RoutingRepository::getRuAppsAuto() {
  // As with the domains, an empty list under the new key still overrides the older one.
  if (auto list = store_.getStringList(keys::kRuAppsAuto)) return *list;
  return store_.getStringList(keys::kRuAppsOld).value_or(platform::StringList{});
}
std::vector<std::string> RoutingRepository::getRuAppsAdded() { return readSet(keys::kRuAppsAdded); }
std::vector<std::string> RoutingRepository::getRuAppsRemoved() {
  return readSet(keys::kRuAppsRemoved);
}

// Stores the ids untouched; blanks and repeats are filtered out in getEffectiveRuApps.
ui::Task<void> RoutingRepository::setRuAppsAuto(std::vector<std::string> ids) {
  return store_.setStringList(keys::kRuAppsAuto, std::move(ids));
}

// Application ids are matched exactly, without trimming or lower case, so "ru.bank" and "Ru.Bank"
// are two applications. Apart from that the two lists exclude each other as the domain lists do.
ui::Task<void> RoutingRepository::addRuApp(std::string id) {
  if (id.empty()) co_return;
  auto added = getRuAppsAdded();
  auto removed = getRuAppsRemoved();
  appendUnique(added, id);
  std::erase(removed, id);
  co_await store_.setStringList(keys::kRuAppsAdded, std::move(added));
  co_await store_.setStringList(keys::kRuAppsRemoved, std::move(removed));
}

ui::Task<void> RoutingRepository::removeRuApp(std::string id) {
  if (id.empty()) co_return;
  auto added = getRuAppsAdded();
  auto removed = getRuAppsRemoved();
  std::erase(added, id);
  appendUnique(removed, id);
  co_await store_.setStringList(keys::kRuAppsAdded, std::move(added));
  co_await store_.setStringList(keys::kRuAppsRemoved, std::move(removed));
}

// The user's removals win over both sources, automatic ids come before added ones, and an id in
// both appears once.
std::vector<std::string> RoutingRepository::getEffectiveRuApps() {
  auto removed = getRuAppsRemoved();
  std::vector<std::string> effective;
  for (const auto& list : {getRuAppsAuto(), getRuAppsAdded()}) {
    for (const auto& id : list) {
      if (!id.empty() && !contains(removed, id)) appendUnique(effective, id);
    }
  }
  return effective;
}

// The applications whose rules the last reconcileRuAppRules wrote. That method uses it to tell its
// own rules from those the user made.
std::vector<std::string> RoutingRepository::getRuRuleApplied() {
  return readSet(keys::kRuRuleApplied);
}

// Brings the rules in line with the effective applications and the given target. Both lists are
// read before anything is saved, so malformed rules throw with the store unchanged.
ui::Task<std::vector<AppRouteRule>> RoutingRepository::reconcileRuAppRules(
    std::string routeTarget, std::set<std::string, std::less<>> existingServerIds,
    std::map<std::string, std::int64_t, std::less<>> uidByApp) {
  std::vector<std::string> candidates;
  for (auto& id : getEffectiveRuApps()) {
    // Browsers and home network clients never become candidates. If an earlier run wrote a rule
    // for one, the loop over applied takes it away.
    if (!isBrowser(id) && !isHomeLanClient(id)) candidates.push_back(std::move(id));
  }
  const auto applied = getRuRuleApplied();
  auto rules = getRules();

  // Clears up after applications that have left the list since the last run. Only ids in applied
  // are touched, so a user's rule for some other application survives.
  for (const auto& id : applied) {
    if (!contains(candidates, id)) rules = withoutApp(std::move(rules), id);
  }
  std::vector<std::string> nowApplied;
  for (const auto& id : candidates) {
    auto uid = uidByApp.find(id);
    // An application missing from uidByApp still gets its rule, with 0 as the uid.
    AppRouteRule rule{id, uid == uidByApp.end() ? 0 : uid->second, RouteTarget::direct, {}};
    bool wanted = true;
    if (routeTarget == "__direct__") {
      rule.target = RouteTarget::direct;
    } else if (existingServerIds.contains(routeTarget)) {
      rule.target = RouteTarget::server;
      rule.serverId = routeTarget;
    } else {
      // Reached by an automatic target such as "__auto_foreign__" and by the id of a server that
      // is not in existingServerIds. No rule can name a server then.
      wanted = false;
    }
    if (wanted) {
      // A wanted rule replaces whatever the application had, including a rule the user made. From
      // then on it is listed as applied, so a later run may remove it.
      rules = withoutApp(std::move(rules), id);
      rules.push_back(std::move(rule));
      nowApplied.push_back(id);
    } else if (contains(applied, id)) {
      // Without a wanted rule, only one written by an earlier run is taken out. A user's rule for
      // a candidate not in applied stays as it is.
      rules = withoutApp(std::move(rules), id);
    }
  }
  // Both lists are saved on each run, even if unchanged. The rules go first: should that save
  // throw, the applied list still describes the previous run.
  co_await saveRules(rules);
  co_await store_.setStringList(keys::kRuRuleApplied, std::move(nowApplied));
  co_return rules;
}

}  // namespace app
