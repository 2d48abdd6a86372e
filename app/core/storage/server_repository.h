#pragma once

// The list of servers (added by the user, managed by the service, added by the self-hosted
// server), kept as one JSON array in the settings and shared by every account slot. The only
// writer of its key.

#include <string>
#include <vector>

#include "app/core/models/server.h"
#include "platform/settings/settings_store.h"
#include "ui/loop/task.h"

namespace app {

class ServerRepository {
 public:
  explicit ServerRepository(platform::SettingsStore& store) : store_(store) {}

  // Throws platform::JsonReadError (or the record's own error) when the stored text cannot be
  // read; nothing repairs it.
  std::vector<Server> getAll() const;
  ui::Task<void> save(const std::vector<Server>& servers);
  // Each returns the new list once it is written. Records are matched by id: add replaces a
  // record with the same id in place, else appends; a failed read writes nothing.
  ui::Task<std::vector<Server>> add(Server server);
  ui::Task<std::vector<Server>> update(Server server);
  ui::Task<std::vector<Server>> remove(std::string id);

 private:
  platform::SettingsStore& store_;
};

}  // namespace app
