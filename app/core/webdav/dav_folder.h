#pragma once

// What the WebDAV server asks of the slot's folder index, trash and content hashes. The file
// server controller owns those and hands the server this view of them; a server without one
// has no index and no trash.

#include <cstdint>
#include <optional>
#include <string>

#include "ui/loop/task.h"

namespace app::webdav {

class DavFolder {
 public:
  virtual ~DavFolder() = default;

  virtual bool hasTrash() const = 0;
  // Moves a file or folder into the trash; false when it could not.
  virtual ui::Task<bool> moveToTrash(std::string absPath) = 0;
  // Removes a file or folder, through the trash when there is one, and records the removal
  // in the index; false when the trash refused it.
  virtual ui::Task<bool> deleteRecorded(std::string absPath) = 0;
  // SHA-256 of a file as 64 lower-case hex digits, or nothing when it cannot be had.
  virtual ui::Task<std::optional<std::string>> contentHash(std::string absPath) = 0;

  // The index in its wire form (with folder entries or without), or nothing without an index.
  virtual std::optional<std::string> indexWire(bool includeDirs) = 0;
  virtual std::optional<std::int64_t> indexVersion() = 0;
};

}  // namespace app::webdav
