/*
 * Converts index entries to and from their positional JSON array. Reading has two kinds of
 * failure: a value that is no entry at all gives nothing, while a wrong type in a later number or
 * text throws. Writing exists twice, as a JSON tree in `toJson` and as direct text in
 * `appendJson`, and the two must change together, as must the positions that `fromJson` reads.
 */
#include "app/core/fileserver/index_entry.h"

#include <boost/json.hpp>
#include <charconv>

#include "app/core/util/json_number.h"

namespace app {

std::int64_t indexInteger(const boost::json::value& value, const char* what) {
  if (value.is_null()) return 0;
  // A JSON boolean is not a number either, so `true` in place of 1 throws.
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

// A JSON string as the library's writer gives it: UTF-8 as it is, the quote, the backslash and
// control characters escaped.
void appendString(std::string& text, std::string_view value) {
  static constexpr char hex[] = "0123456789abcdef";
  text += '"';
  for (char c : value) {
    // Where char is signed, a byte of a multi-byte character is negative and would pass for a
    // control character below.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        text += "\\\"";
        break;
      case '\\':
        text += "\\\\";
        break;
      case '\b':
        text += "\\b";
        break;
      case '\f':
        text += "\\f";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      case '\t':
        text += "\\t";
        break;
      default:
        if (byte < 0x20) {
          text += "\\u00";
          text += hex[byte >> 4];
          text += hex[byte & 0xf];
        } else {
          text += c;
        }
    }
  }
  text += '"';
}

void appendNumber(std::string& text, std::int64_t value) {
  // The longest value, the smallest 64-bit integer, takes 20 characters. `to_chars` writes no
  // terminator, hence the end pointer.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

}  // namespace

void IndexEntry::appendJson(std::string& text) const {
  text += '[';
  appendString(text, path);
  text += ',';
  appendNumber(text, size);
  text += ',';
  appendNumber(text, mtimeMs);
  text += ',';
  appendString(text, hash);
  text += ",{";
  bool first = true;
  // The text equals that of `toJson` only while both go through the counters in the same order.
  for (const auto& [id, counter] : version.counters()) {
    if (!first) text += ',';
    first = false;
    appendString(text, id);
    text += ':';
    appendNumber(text, counter);
  }
  text += deleted ? "},1," : "},0,";
  appendNumber(text, deletedAtMs);
  text += isDir ? ",1]" : ",0]";
}

IndexEntry IndexEntry::copyWith(const Changes& changes) const {
  IndexEntry next = *this;
  // Each test asks whether a change was given, not what it holds, so a size of 0 or `deleted` set
  // to false is applied too.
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
  // Seven elements are enough, as `isDir` may be absent. These checks come before anything that
  // throws, so an array without a usable path is skipped whatever else it holds.
  if (!list || list->size() < 7) return std::nullopt;
  auto* path = (*list)[0].if_string();
  if (!path || path->empty()) return std::nullopt;
  IndexEntry entry;
  entry.path = std::string(*path);
  entry.size = indexInteger((*list)[1], "size");
  entry.mtimeMs = indexInteger((*list)[2], "mtimeMs");
  entry.hash = textOrEmpty((*list)[3], "hash");
  entry.version = VersionVector::fromJson((*list)[4]);
  // Only 1 means true; a 2 reads as false.
  entry.deleted = indexInteger((*list)[5], "deleted") == 1;
  entry.deletedAtMs = indexInteger((*list)[6], "deletedAtMs");
  entry.isDir = list->size() >= 8 && indexInteger((*list)[7], "isDir") == 1;
  return entry;
}

}  // namespace app
