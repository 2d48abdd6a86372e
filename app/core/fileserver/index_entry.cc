#include "app/core/fileserver/index_entry.h"

#include <boost/json.hpp>

#include "app/core/util/json_number.h"

namespace app {

std::int64_t indexInteger(const boost::json::value& value, const char* what) {
  if (value.is_null()) return 0;
  if (!value.is_number()) throw IndexFormatError(std::string(what) + " is not a number");
  auto number = truncatedInt64(value);
  if (!number) throw IndexFormatError(std::string(what) + " is out of range");
  return *number;
}

namespace {

std::string textOrEmpty(const boost::json::value& value, const char* what) {
  if (value.is_null()) return {};
  if (!value.is_string()) throw IndexFormatError(std::string(what) + " is not a text");
  return std::string(value.get_string());
}

}  // namespace

IndexEntry IndexEntry::copyWith(const Changes& changes) const {
  IndexEntry next = *this;
  if (changes.size) next.size = *changes.size;
  if (changes.mtimeMs) next.mtimeMs = *changes.mtimeMs;
  if (changes.version) next.version = *changes.version;
  if (changes.deleted) next.deleted = *changes.deleted;
  if (changes.deletedAtMs) next.deletedAtMs = *changes.deletedAtMs;
  return next;
}

boost::json::array IndexEntry::toJson() const {
  return boost::json::array{
      path, size, mtimeMs, hash, version.toJson(), deleted ? 1 : 0, deletedAtMs, isDir ? 1 : 0};
}

std::optional<IndexEntry> IndexEntry::fromJson(const boost::json::value& value) {
  auto* list = value.if_array();
  if (!list || list->size() < 7) return std::nullopt;
  auto* path = (*list)[0].if_string();
  if (!path || path->empty()) return std::nullopt;
  IndexEntry entry;
  entry.path = std::string(*path);
  entry.size = indexInteger((*list)[1], "size");
  entry.mtimeMs = indexInteger((*list)[2], "mtimeMs");
  entry.hash = textOrEmpty((*list)[3], "hash");
  entry.version = VersionVector::fromJson((*list)[4]);
  entry.deleted = indexInteger((*list)[5], "deleted") == 1;
  entry.deletedAtMs = indexInteger((*list)[6], "deletedAtMs");
  entry.isDir = list->size() >= 8 && indexInteger((*list)[7], "isDir") == 1;
  return entry;
}

}  // namespace app
