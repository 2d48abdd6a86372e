/*
 * Converts the server list between Server records and the JSON text under one settings key. Add,
 * update and remove share one path: read the whole list with getAll, change that vector in memory,
 * write all of it back with save, then return the same vector. The class keeps no list of its own
 * between calls, so each change starts from what the store holds at that moment.
 */
#include "app/core/storage/server_repository.h"

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "app/core/storage/stored_json.h"
#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"

namespace app {

namespace {

constexpr const char* kServersKey = "skelvan.servers.v1";

[[noreturn]] void unexpected(const char* expected, const boost::json::value& got) {
  throw platform::JsonReadError(kServersKey, std::string("expected ") + expected + ", got " +
                                                 std::string(platform::jsonClassName(got)));
}

}  // namespace

std::vector<Server> ServerRepository::getAll() const {
  auto json = readJsonStrict(store_, kServersKey);
  // A missing key and an empty text both arrive here as null, so a first run gives an empty list,
  // not an error.
  if (json.is_null()) return {};
  if (!json.is_array()) unexpected("list", json);
  std::vector<Server> servers;
  for (const auto& item : json.get_array()) {
    // One bad element fails the whole read. Skipping it would let the next save write the list
    // without it and lose that record.
    if (!item.is_object()) unexpected("map", item);
    servers.push_back(Server::fromJson(item.get_object()));
  }
  return servers;
}

ui::Task<void> ServerRepository::save(const std::vector<Server>& servers) {
  boost::json::array list;
  for (const auto& server : servers) list.emplace_back(server.toJson());
  return store_.setString(kServersKey, platform::encodeJson(list));
}

// Each operation reads, changes and hands the list to the store before its first wait, so
// operations that overlap never lose each other's changes.

ui::Task<std::vector<Server>> ServerRepository::add(Server server) {
  auto servers = getAll();
  bool replaced = false;
  // The loop runs on after a match, so every record with this id is replaced. That is why server
  // is copied here: later comparisons still need its id.
  for (auto& existing : servers) {
    if (existing.id() == server.id()) {
      existing = server;
      replaced = true;
    }
  }
  if (!replaced) servers.push_back(std::move(server));
  co_await save(servers);
  co_return servers;
}

ui::Task<std::vector<Server>> ServerRepository::update(Server server) {
  auto servers = getAll();
  for (auto& existing : servers) {
    // An unknown id changes nothing, yet the list is still written and returned.
    if (existing.id() == server.id()) existing = server;
  }
  co_await save(servers);
  co_return servers;
}

ui::Task<std::vector<Server>> ServerRepository::remove(std::string id) {
  auto servers = getAll();
  std::erase_if(servers, [&](const Server& s) { return s.id() == id; });
  co_await save(servers);
  co_return servers;
}

}  // namespace app
