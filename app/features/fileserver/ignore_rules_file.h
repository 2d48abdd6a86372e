#pragma once

// The ignore file at the root of a served folder, as the editor loads and stores it.

#include <string>

namespace app {

// The root, a separator unless it ends in one ("/" or "\"), then ".stignore".
std::string stignorePath(const std::string& root);

// The file's text; empty when it is missing or cannot be read.
std::string loadIgnoreRules(const std::string& root);

// Text with anything but white space is stored with a final line feed; other text removes the
// file. The new file replaces the old one only once it is written whole. Throws
// std::filesystem::filesystem_error or std::runtime_error on failure.
void saveIgnoreRules(const std::string& root, std::string text);

}  // namespace app
