#pragma once

// One path of a folder index, another device's index as received, and their JSON forms: an
// entry is a positional array [path, size, mtimeMs, hash, version, deleted, deletedAtMs,
// isDir] with booleans as 1 and 0.

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "app/core/fileserver/version_vector.h"

namespace app {

// A value of the wrong JSON type where an entry needs a number or a text: the whole document
// that holds the entry is unusable.
class IndexFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct IndexEntry {
  std::string path;  // relative to the root, "/" between segments, never empty
  std::int64_t size = 0;
  std::int64_t mtimeMs = 0;
  std::string hash;  // 64 lower-case hexadecimal digits, or empty
  VersionVector version;
  bool deleted = false;  // a tombstone
  std::int64_t deletedAtMs = 0;
  bool isDir = false;

  struct Changes {
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> mtimeMs;
    std::optional<VersionVector> version;
    std::optional<bool> deleted;
    std::optional<std::int64_t> deletedAtMs;
  };
  // Path, hash and isDir always stay.
  IndexEntry copyWith(const Changes& changes) const;

  boost::json::array toJson() const;
  // The same text as the JSON writer makes of `toJson`, written straight onto `text`: the index
  // file and the answers to peers hold every entry, and a JSON tree per entry cost most of
  // writing them.
  void appendJson(std::string& text) const;
  // Nothing for a value that is not an array of at least 7 elements led by a non-empty text.
  // Throws IndexFormatError for an element of the wrong type.
  static std::optional<IndexEntry> fromJson(const boost::json::value& value);

  friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

struct RemoteIndex {
  std::int64_t version = 0;
  std::unordered_map<std::string, IndexEntry> files;
  bool enc = false;  // the device sends file content end-to-end encrypted
};

// A JSON number truncated towards zero; null reads as 0. Throws IndexFormatError otherwise.
std::int64_t indexInteger(const boost::json::value& value, const char* what);

}  // namespace app
