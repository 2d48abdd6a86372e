/*
 * Turns folder shares into their stored JSON text and back, and works out where a path lies
 * relative to the served root. Decoding is lenient: a bad entry is skipped and unreadable text
 * gives an empty list, with missing flags falling to the more restrictive value. Path functions
 * compare whole segments rather than characters, so separators of either kind, doubled or
 * trailing, make no difference.
 */
#include "app/features/fileserver/folder_share.h"

#include <boost/json.hpp>

#include "app/core/util/text.h"

namespace app {

namespace {

std::vector<std::string> segmentsOf(std::string_view path) {
  std::vector<std::string> segments;
  std::string current;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!current.empty()) segments.push_back(std::move(current));
      // A moved-from string has no specified content, so it is cleared before the next segment.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) segments.push_back(std::move(current));
  return segments;
}

std::string joined(const std::vector<std::string>& segments, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < segments.size(); ++i) {
    if (!out.empty()) out += '/';
    out += segments[i];
  }
  return out;
}

// A missing key and null both give "", while a value of another type becomes its JSON text: the
// number 7 is read as "7".
std::string textOf(const boost::json::object& object, std::string_view key) {
  auto* value = object.if_contains(key);
  if (!value || value->is_null()) return "";
  return value->is_string() ? std::string(value->as_string()) : boost::json::serialize(*value);
}

}  // namespace

std::string FolderShare::toJson() const {
  boost::json::object object{{"id", id},       {"name", name},       {"subpath", subpath},
                             {"token", token}, {"enabled", enabled}, {"readOnly", readOnly}};
  return boost::json::serialize(object);
}

std::vector<FolderShare> decodeFolderShares(std::string_view text) {
  std::vector<FolderShare> shares;
  if (text.empty()) return shares;
  boost::json::error_code error;
  auto value = boost::json::parse(text, error);
  if (error || !value.is_array()) return shares;
  for (const auto& entry : value.as_array()) {
    if (!entry.is_object()) continue;
    const auto& object = entry.as_object();
    FolderShare share;
    share.id = textOf(object, "id");
    share.name = textOf(object, "name");
    share.subpath = textOf(object, "subpath");
    share.token = textOf(object, "token");
    auto* enabled = object.if_contains("enabled");
    // Only a literal true enables the share; a missing or non-boolean value leaves it off.
    share.enabled = enabled && enabled->is_bool() && enabled->as_bool();
    auto* readOnly = object.if_contains("readOnly");
    // Only a literal false allows writing; a missing or non-boolean value means read-only.
    share.readOnly = !(readOnly && readOnly->is_bool() && !readOnly->as_bool());
    if (share.id.empty() || share.token.empty()) continue;
    shares.push_back(std::move(share));
  }
  return shares;
}

std::string encodeFolderShares(const std::vector<FolderShare>& shares) {
  std::string out = "[";
  for (const auto& share : shares) {
    if (out.size() > 1) out += ',';
    out += share.toJson();
  }
  return out + "]";
}

std::optional<std::string> subpathUnder(std::string_view root, std::string_view path) {
  auto rootSegments = segmentsOf(root);
  auto pathSegments = segmentsOf(path);
  // The size is tested first because `std::equal` reads as many path segments as the root has.
  // With root "/srv/data", "/srv/data/a/b" gives "a/b" and "/srv/database" gives nothing.
  if (pathSegments.size() < rootSegments.size() ||
      !std::equal(rootSegments.begin(), rootSegments.end(), pathSegments.begin())) {
    return std::nullopt;
  }
  // "R/../x" begins with the root and is not inside it.
  for (auto it = pathSegments.begin() + rootSegments.size(); it != pathSegments.end(); ++it) {
    if (*it == "." || *it == "..") return std::nullopt;
  }
  return joined(pathSegments, rootSegments.size());
}

std::string shareBasename(std::string_view path) {
  auto segments = segmentsOf(path);
  // Goes from the end past blank segments, so "/music/ /" gives "music"; the segment is returned
  // untrimmed.
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    if (!trimText(*it).empty()) return *it;
  }
  return "Папка";
}

}  // namespace app
