/*
 * Reads a whole file, parses it and moves the object out only once its "v" member has passed the
 * check.
 */
#include "app/core/fileserver/stored_json_file.h"

#include <boost/json.hpp>

#include "platform/settings/atomic_file.h"

namespace app {

std::optional<boost::json::object> readStoredObject(const std::filesystem::path& file) {
  auto text = platform::readWholeFile(file);
  if (!text) return std::nullopt;
  auto doc = boost::json::parse(*text);
  auto* object = doc.if_object();
  if (!object) return std::nullopt;
  auto* v = object->if_contains("v");
  // The comparison is made as double, so 1 and 1.0 both pass, while the string "1" does not.
  if (!v || !v->is_number() || v->to_number<double>() != 1) return std::nullopt;
  return std::move(*object);
}

}  // namespace app
