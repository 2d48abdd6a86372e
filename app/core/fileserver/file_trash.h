#pragma once

// The trash of a shared folder: what a delete or an overwrite by sync removes moves into
// "Корзина" at the root, under its relative path, with the local time of the move stamped
// into its last segment ("docs/report~20240305-090703.pdf"), and goes for good after the
// retention.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/loop/task.h"

namespace app {

class FileTrash {
 public:
  FileTrash(std::string root, int retentionDays, std::function<std::int64_t()> nowMs = {});

  const std::string& root() const { return root_; }
  int retentionDays() const { return retentionDays_; }
  std::string trashFolder() const;

  // Moves a file or folder into the trash; inside the trash, or with a retention below one
  // day, deletes it outright. True on success and for a path that does not exist. The root
  // itself and folders that hold the trash are refused.
  ui::Task<bool> moveIn(std::string path);
  // Moves a trashed item back to its place; nothing when something is there already.
  ui::Task<std::optional<std::string>> restore(std::string trashedPath);
  // Total size of the plain files in the trash.
  ui::Task<std::int64_t> sizeBytes();
  // Deletes the trash folder with everything in it.
  ui::Task<void> empty();
  // Deletes trashed files older than the retention, then empty folders; gives how many files.
  ui::Task<int> gc();
  // Creates the trash folder when it is missing.
  ui::Task<void> ensureChrome();

  // The trash path for an item moved now: the stamp goes before the extension of the last
  // segment. A name already taken gets the next free second, so an earlier trashed copy of the
  // same path is never replaced.
  std::string trashNameFor(std::string_view path) const;

 private:
  std::int64_t now() const { return nowMs_(); }

  std::string root_;
  int retentionDays_;
  std::function<std::int64_t()> nowMs_;
};

// The date and time of the stamps "~YYYYMMDD-HHMMSS" in one path segment, as local times in
// ms; stamps that are no valid date are left out.
std::vector<std::int64_t> trashStampsIn(std::string_view segment);

}  // namespace app
