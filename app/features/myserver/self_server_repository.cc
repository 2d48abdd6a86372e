#include "app/features/myserver/self_server_repository.h"

#include <algorithm>
#include <boost/json/value.hpp>

#include "app/core/storage/routing_repository.h"
#include "platform/json/json_parse.h"
#include "platform/json/json_writer.h"
#include "platform/settings/settings_store.h"

namespace app {
namespace keys = selfserverkeys;

namespace {

bool contains(const std::vector<std::string>& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

IdValueList readIdValues(const std::vector<std::string>& entries) {
  IdValueList map;
  for (const auto& entry : entries) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    std::string id = entry.substr(0, equals);
    std::string value = entry.substr(equals + 1);
    auto place = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == id; });
    if (place != map.end()) {
      place->second = std::move(value);
    } else {
      map.emplace_back(std::move(id), std::move(value));
    }
  }
  return map;
}

ui::Task<SelfServerParams> SelfServerRepository::load() {
  const auto text = co_await repo_.getDeviceCredential(keys::kParams);
  if (!text || text->empty()) co_return SelfServerParams{};
  boost::json::error_code error;
  const boost::json::value json = platform::parseJson(*text, error);
  if (error || !json.is_object()) co_return SelfServerParams{};
  try {
    co_return SelfServerParams::fromJson(json.get_object());
  } catch (const std::exception&) {
    co_return SelfServerParams{};
  }
}

ui::Task<void> SelfServerRepository::save(SelfServerParams params) {
  co_await repo_.setDeviceCredential(keys::kParams, platform::encodeJson(params.toJson()));
}

ui::Task<SelfServerWgParams> SelfServerRepository::loadWg() {
  const auto text = co_await repo_.getDeviceCredential(keys::kWgParams);
  co_return text ? SelfServerWgParams::decode(*text) : SelfServerWgParams{};
}

ui::Task<void> SelfServerRepository::saveWg(SelfServerWgParams params) {
  co_await repo_.setDeviceCredential(keys::kWgParams, params.encode());
}

bool SelfServerRepository::flag(const char* key) const {
  try {
    return repo_.store().getBool(key).value_or(false);
  } catch (const platform::SettingTypeError&) {
    return false;
  }
}

std::optional<std::string> SelfServerRepository::text(const char* key) const {
  try {
    return repo_.store().getString(key);
  } catch (const platform::SettingTypeError&) {
    return std::nullopt;
  }
}

std::vector<std::string> SelfServerRepository::list(const char* key) const {
  try {
    return repo_.store().getStringList(key).value_or(std::vector<std::string>{});
  } catch (const platform::SettingTypeError&) {
    return {};
  }
}

ui::Task<void> SelfServerRepository::setText(const char* key, std::optional<std::string> value) {
  if (value && !value->empty()) {
    co_await repo_.store().setString(key, std::move(*value));
  } else {
    co_await repo_.store().remove(key);
  }
}

ui::Task<void> SelfServerRepository::setFlag(const char* key, bool value) {
  co_await repo_.store().setBool(key, value);
}

bool SelfServerRepository::wanted() const { return flag(keys::kWanted); }
ui::Task<void> SelfServerRepository::setWanted(bool value) {
  co_await setFlag(keys::kWanted, value);
}
bool SelfServerRepository::wgWanted() const { return flag(keys::kWgWanted); }
ui::Task<void> SelfServerRepository::setWgWanted(bool value) {
  co_await setFlag(keys::kWgWanted, value);
}
bool SelfServerRepository::autostart() const { return flag(keys::kAutostart); }
ui::Task<void> SelfServerRepository::setAutostart(bool value) {
  co_await setFlag(keys::kAutostart, value);
}
bool SelfServerRepository::wgAutostart() const { return flag(keys::kWgAutostart); }
ui::Task<void> SelfServerRepository::setWgAutostart(bool value) {
  co_await setFlag(keys::kWgAutostart, value);
}

std::optional<std::string> SelfServerRepository::externalHost() const {
  return text(keys::kExternalHost);
}
ui::Task<void> SelfServerRepository::setExternalHost(std::optional<std::string> host) {
  co_await setText(keys::kExternalHost, std::move(host));
}

std::vector<std::string> SelfServerRepository::myServerIds() const {
  return list(keys::kMyServerIds);
}

ui::Task<void> SelfServerRepository::markMyServer(std::string id) {
  auto ids = myServerIds();
  if (contains(ids, id)) co_return;
  ids.push_back(std::move(id));
  co_await repo_.store().setStringList(keys::kMyServerIds, std::move(ids));
}

ui::Task<void> SelfServerRepository::unmarkMyServer(std::string id) {
  auto ids = myServerIds();
  std::erase(ids, id);
  co_await repo_.store().setStringList(keys::kMyServerIds, std::move(ids));
  co_await setLanSubnet(id, std::nullopt);
  co_await setLanProbe(id, std::nullopt);
  if (homeRouteServerId() == id) co_await setHomeRouteServerId(std::nullopt);
  co_await setInternetRouteEnabled(id, false);
}

std::optional<std::string> SelfServerRepository::localServerId() const {
  return text(keys::kLocalServerId);
}
ui::Task<void> SelfServerRepository::setLocalServerId(std::optional<std::string> id) {
  co_await setText(keys::kLocalServerId, std::move(id));
}

std::optional<std::string> SelfServerRepository::homeRouteServerId() const {
  return text(keys::kHomeRoute);
}
ui::Task<void> SelfServerRepository::setHomeRouteServerId(std::optional<std::string> id) {
  co_await setText(keys::kHomeRoute, std::move(id));
}

std::vector<std::string> SelfServerRepository::internetRouteServerIds() const {
  return list(keys::kInternetRouteIds);
}

ui::Task<void> SelfServerRepository::setInternetRouteEnabled(std::string id, bool enabled) {
  std::vector<std::string> ids;
  for (auto& stored : internetRouteServerIds()) {
    if (!contains(ids, stored)) ids.push_back(std::move(stored));
  }
  if (enabled && !contains(ids, id)) ids.push_back(id);
  if (!enabled) std::erase(ids, id);
  co_await repo_.store().setStringList(keys::kInternetRouteIds, std::move(ids));
}

IdValueList SelfServerRepository::idValues(const char* key) const {
  return readIdValues(list(key));
}

ui::Task<void> SelfServerRepository::setIdValue(const char* key, std::string id,
                                                std::optional<std::string> value) {
  IdValueList map = idValues(key);
  auto place = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == id; });
  if (value && !value->empty()) {
    if (place != map.end()) {
      place->second = std::move(*value);
    } else {
      map.emplace_back(std::move(id), std::move(*value));
    }
  } else if (place != map.end()) {
    map.erase(place);
  }
  std::vector<std::string> entries;
  for (const auto& [entryId, entryValue] : map) entries.push_back(entryId + "=" + entryValue);
  co_await repo_.store().setStringList(key, std::move(entries));
}

IdValueList SelfServerRepository::lanProbes() const { return idValues(keys::kLanProbes); }
ui::Task<void> SelfServerRepository::setLanProbe(std::string id, std::optional<std::string> probe) {
  co_await setIdValue(keys::kLanProbes, std::move(id), std::move(probe));
}

std::optional<std::int64_t> SelfServerRepository::mappedPort(const char* key) const {
  try {
    return repo_.store().getInt(key);
  } catch (const platform::SettingTypeError&) {
    return std::nullopt;
  }
}

ui::Task<void> SelfServerRepository::setMappedPort(const char* key,
                                                   std::optional<std::int64_t> port) {
  if (port) {
    co_await repo_.store().setInt(key, *port);
  } else {
    co_await repo_.store().remove(key);
  }
}

IdValueList SelfServerRepository::lanSubnets() const { return idValues(keys::kLanSubnets); }
ui::Task<void> SelfServerRepository::setLanSubnet(std::string id,
                                                  std::optional<std::string> subnet) {
  co_await setIdValue(keys::kLanSubnets, std::move(id), std::move(subnet));
}

}  // namespace app
