#pragma once

#include <boost/json/object.hpp>
#include <filesystem>
#include <optional>

namespace app {

// The JSON object a file holds when its "v" is the number 1; nothing for a missing file, for
// another value or another "v". Throws when the file cannot be read or holds no JSON.
std::optional<boost::json::object> readStoredObject(const std::filesystem::path& file);

}  // namespace app
