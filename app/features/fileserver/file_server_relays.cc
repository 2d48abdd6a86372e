// Relay choice for a slot: the service's relay list with its regions and weights, and the
// slot's preferred relay, chosen by the user, by a measurement or automatically.

#include <boost/json.hpp>
#include <cctype>
#include <random>

#include "app/core/network/billing_api_service_records.h"
#include "app/core/network/service_hosts.h"
#include "app/core/util/text.h"
#include "app/features/fileserver/file_server_controller.h"
#include "app/features/fileserver/file_server_settings.h"
#include "platform/settings/settings_store.h"
#include "ui/loop/future.h"

namespace app {

namespace {

// Relays at most this much slower than the fastest count as equally good, and their weights decide
// between them.
constexpr std::int64_t kWindowMs = 80;
constexpr int kRelayPort = 8443;

std::string builtInRelay() {
  return std::string(service_hosts::kRelayHosts.front()) + ":" + std::to_string(kRelayPort);
}

// Reads a stored JSON object as names and texts. Entries that are not strings are serialized, so
// {"a": 5} gives "5", which relayWeights() can parse. Missing, malformed or non-object text gives
// an empty map, and callers then use their defaults.
std::map<std::string, std::string> storedObject(const platform::SettingsStore& prefs,
                                                const char* key) {
  std::map<std::string, std::string> out;
  auto text = prefs.getString(key).value_or("");
  if (text.empty()) return out;
  boost::json::error_code error;
  auto value = boost::json::parse(text, error);
  if (error || !value.is_object()) return out;
  for (const auto& [name, entry] : value.as_object()) {
    out[std::string(name)] =
        entry.is_string() ? std::string(entry.as_string()) : boost::json::serialize(entry);
  }
  return out;
}

// Gives 0 to bound - 1, so bound must be at least 1. pickOptimalRelay() meets this because each
// relay adds at least 1 to the total.
std::int64_t drawUniform(std::int64_t bound) {
  static std::mt19937_64 random{std::random_device{}()};
  return std::uniform_int_distribution<std::int64_t>(0, bound - 1)(random);
}

}  // namespace

// Narrows the measured relays down and then draws one by weight. With a at 40 ms, b at 100 and c
// at 130, the limit of 120 leaves a and b; weights 1 and 3 make a total of 4, so a draw of 0 picks
// a and 1 to 3 pick b. Returns nothing when no relay answered.
std::optional<std::string> pickOptimalRelay(
    std::vector<std::pair<std::string, std::int64_t>> measured,
    const std::map<std::string, std::string>& regions,
    const std::map<std::string, std::int64_t>& weights, bool inRussia,
    const std::function<std::int64_t(std::int64_t)>& drawBelow) {
  std::erase_if(measured, [](const auto& result) { return result.second >= kRelayUnreachableMs; });
  // The sort is stable, so relays with equal times keep the order in which they were measured.
  std::stable_sort(measured.begin(), measured.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  if (measured.empty()) return std::nullopt;
  auto isRu = [&](const std::string& host) {
    auto found = regions.find(host);
    return found != regions.end() && found->second == "ru";
  };
  // This comes before the limit is worked out, so the window starts at the fastest relay of the
  // "ru" region even when one elsewhere is quicker. If none of that region answered, all the
  // others stay in.
  if (inRussia && std::any_of(measured.begin(), measured.end(),
                              [&](const auto& result) { return isRu(result.first); })) {
    std::erase_if(measured, [&](const auto& result) { return !isRu(result.first); });
  }
  auto limit = measured.front().second + kWindowMs;
  std::erase_if(measured, [&](const auto& result) { return result.second > limit; });
  // With a single relay left, drawBelow is not called.
  if (measured.size() == 1) return measured.front().first;
  std::vector<std::int64_t> clamped;
  std::int64_t total = 0;
  for (const auto& [host, ms] : measured) {
    // A missing weight counts as 1, and so does zero or a negative one, so each relay still in the
    // list can be drawn. The cap of 1000 also keeps the total small.
    auto found = weights.find(host);
    clamped.push_back(
        std::clamp<std::int64_t>(found == weights.end() ? 1 : found->second, 1, 1000));
    total += clamped.back();
  }
  auto remainder = drawBelow(total);
  for (std::size_t i = 0; i < measured.size(); ++i) {
    remainder -= clamped[i];
    if (remainder < 0) return measured[i].first;
  }
  // Reached only if drawBelow returns total or more.
  return measured.back().first;
}

// Puts the "ru" relays first and keeps the order within both groups. Hosts are looked up in
// regions by their full text, so the keys must be written the same way as the list entries.
std::vector<std::string> FileServerController::orderRelayHosts(
    std::vector<std::string> hosts, const std::map<std::string, std::string>& regions,
    bool inRussia) {
  if (!inRussia) return hosts;
  std::vector<std::string> ru, others;
  for (auto& host : hosts) {
    auto found = regions.find(host);
    (found != regions.end() && found->second == "ru" ? ru : others).push_back(std::move(host));
  }
  // Without "ru" relays, others is the whole list in its old order.
  if (ru.empty()) return others;
  ru.insert(ru.end(), others.begin(), others.end());
  return ru;
}

std::map<std::string, std::string> FileServerController::relayRegions() const {
  return storedObject(services_.prefs, fskeys::kRelayRegions);
}

// A weight that is not a whole number in its entirety becomes 1: for "2.5" stoll stops after one
// character, and for "x" or a number out of range it throws.
std::map<std::string, std::int64_t> FileServerController::relayWeights() const {
  std::map<std::string, std::int64_t> out;
  for (const auto& [host, text] : storedObject(services_.prefs, fskeys::kRelayWeights)) {
    std::int64_t weight = 1;
    try {
      std::size_t used = 0;
      weight = std::stoll(text, &used);
      if (used != text.size()) weight = 1;
    } catch (...) {
    }
    out[host] = weight;
  }
  return out;
}

// The country of the locale name: the first "_" or "-" followed by two ASCII letters, else
// a name that begins "ru".
bool FileServerController::deviceInRussia() const {
  auto locale = services_.systemLocale ? services_.systemLocale() : "";
  auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  // The first separator with two letters after it decides, whatever the language: "en_RU.UTF-8"
  // counts as Russia and "ru_BY" does not.
  for (std::size_t i = 0; i + 2 < locale.size(); ++i) {
    if ((locale[i] == '_' || locale[i] == '-') && letter(locale[i + 1]) && letter(locale[i + 2])) {
      return asciiLowercase(locale.substr(i + 1, 2)) == "ru";
    }
  }
  // Only a locale without a country gets this far, such as plain "ru".
  return asciiLowercase(locale).starts_with("ru");
}

// Joins the default relay and the stored comma-separated list, leaving out blanks and duplicates.
// The result is never empty, which detectFastestRelay() relies on when it takes the first entry.
std::vector<std::string> FileServerController::relayHosts() const {
  std::vector<std::string> hosts{services_.defaultRelay.empty() ? builtInRelay()
                                                                : services_.defaultRelay};
  auto stored = services_.prefs.getString(fskeys::kRelayHosts).value_or("");
  std::size_t start = 0;
  // A last entry without a comma moves start to size + 1, which ends the loop: for "a,b" start
  // goes 0, 2, 4.
  while (start <= stored.size()) {
    auto end = stored.find(',', start);
    if (end == std::string::npos) end = stored.size();
    auto host = std::string(trimText(std::string_view(stored).substr(start, end - start)));
    if (!host.empty() && std::find(hosts.begin(), hosts.end(), host) == hosts.end()) {
      hosts.push_back(host);
    }
    start = end + 1;
  }
  return orderRelayHosts(std::move(hosts), relayRegions(), deviceInRussia());
}

// Regions and weights are stored under the trimmed host, the same text that relayHosts() reads
// back, so the lookups match. If a host appears twice, its last region and weight win.
ui::Task<void> FileServerController::setFsRelays(std::vector<FsRelay> relays) {
  std::string joined;
  boost::json::object regions, weights;
  for (const auto& relay : relays) {
    auto host = std::string(trimText(relay.host));
    if (host.empty()) continue;
    if (!joined.empty()) joined += ",";
    joined += host;
    regions[host] = std::string(trimText(relay.region));
    weights[host] = relay.weight;
  }
  auto& prefs = services_.prefs;
  if (prefs.getString(fskeys::kRelayHosts).value_or("") != joined) {
    co_await prefs.setString(fskeys::kRelayHosts, joined);
  }
  co_await prefs.setString(fskeys::kRelayRegions, boost::json::serialize(regions));
  co_await prefs.setString(fskeys::kRelayWeights, boost::json::serialize(weights));
  // Comes last because the selection reads the hosts, regions and weights back from the settings.
  co_await autoSelectRelayIfUnset();
}

// The choice belongs to the slot, while the relay list, regions and weights are stored without a
// slot.
std::string FileServerController::preferredRelayHost() const {
  return services_.prefs.getString(sk(fskeys::kPreferredRelay)).value_or("");
}

// All pings are started before the first is awaited, so the wait is about as long as the slowest
// ping and not the sum of them. The results keep the order of the input.
ui::Task<std::vector<std::pair<std::string, std::int64_t>>> FileServerController::measureRelays(
    std::vector<std::string> relays) {
  std::vector<ui::Future<std::int64_t>> pings;
  for (const auto& relay : relays) {
    pings.push_back(ui::start(RemoteAccessAgent::pingRelayHealth(relay, services_.relayTransport)));
  }
  std::vector<std::pair<std::string, std::int64_t>> results;
  for (std::size_t i = 0; i < relays.size(); ++i) {
    results.emplace_back(relays[i], co_await pings[i]);
  }
  co_return results;
}

// Fills in a relay only for a synced account with no preference, and only one selection runs at a
// time. Errors are dropped, since the slot can work without a preference.
ui::Task<void> FileServerController::autoSelectRelayIfUnset() {
  if (relayAutoSelecting_ || !state_.accountSynced || !preferredRelayHost().empty()) co_return;
  auto relays = relayHosts();
  if (relays.size() < 2) co_return;
  relayAutoSelecting_ = true;
  // The controller may be destroyed while the pings are awaited, so its members are touched only
  // after this pointer has been checked.
  std::weak_ptr<bool> alive = alive_;
  try {
    auto measured = co_await measureRelays(relays);
    // The preference is read again because the user may have picked a relay during the
    // measurement, and that choice must stand.
    if (!alive.expired() && preferredRelayHost().empty()) {
      auto choice =
          pickOptimalRelay(std::move(measured), relayRegions(), relayWeights(), deviceInRussia(),
                           services_.drawBelow ? services_.drawBelow : drawUniform);
      if (choice) {
        co_await setPreferredRelay(*choice);
        if (services_.onPreferredRelay) services_.onPreferredRelay(*choice);
      }
    }
  } catch (...) {
  }
  // Cleared after a failure as well, so that a later call can try again.
  if (!alive.expired()) relayAutoSelecting_ = false;
}

// An address outside relayHosts() is ignored, and the current preference stays.
ui::Task<void> FileServerController::selectRelay(std::string address) {
  auto trimmed = std::string(trimText(address));
  auto relays = relayHosts();
  if (trimmed.empty() || std::find(relays.begin(), relays.end(), trimmed) == relays.end()) {
    co_return;
  }
  co_await setPreferredRelay(trimmed);
}

// Unlike the automatic selection, this replaces a preference that already exists. When no relay
// answers, the first in the list is saved, so the caller gets an address in any case.
ui::Task<std::string> FileServerController::detectFastestRelay() {
  auto relays = relayHosts();
  auto measured = co_await measureRelays(relays);
  auto choice =
      pickOptimalRelay(std::move(measured), relayRegions(), relayWeights(), deviceInRussia(),
                       services_.drawBelow ? services_.drawBelow : drawUniform)
          .value_or(relays.front());
  co_await setPreferredRelay(choice);
  co_return choice;
}

ui::Task<void> FileServerController::setPreferredRelay(std::string address) {
  std::weak_ptr<bool> alive = alive_;
  co_await services_.prefs.setString(sk(fskeys::kPreferredRelay), address);
  if (alive.expired()) co_return;
  setState(state_.copyWith({.remoteRelayHost = address}));
  // An agent is given its preferred relay when it is created, and syncAgent() leaves an existing
  // agent alone, so a running one has to be stopped first.
  if (agent_) {
    co_await stopAgent();
    co_await syncAgent();
  }
}

}  // namespace app
