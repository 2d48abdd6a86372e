#pragma once

// The file manager's "send to" script that copies the selected files into a slot's folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace app {

namespace DesktopShareTarget {

// The text as one single-quoted shell word.
std::string shSingleQuote(std::string_view text);
// The script for the root folder.
std::string scriptText(const std::string& root);
// Writes the script into the file manager's scripts folder below `home` and makes it
// executable; false when that failed.
bool installInto(const std::filesystem::path& home, const std::string& root);
// For the user's home ("HOME"); nothing for an empty root, and no failure is reported.
void install(const std::string& root);

}  // namespace DesktopShareTarget

}  // namespace app
