#pragma once

// How the remote browser writes sizes and turns remote names into local ones.

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// "1023 B", "1.0 KB", "1.0 MB", "1.0 GB".
std::string formatRemoteSize(std::int64_t bytes);

// A name that stays inside the folder it is written to: no "/" or "\", trimmed, and "file"
// for what is then empty, "." or "..".
std::string safeLocalName(std::string_view name);

}  // namespace app
