#pragma once

// Files the folder browser's tests lay out in their temp folders.

#include <filesystem>
#include <fstream>
#include <string>

#include "app/test_support/temp_dir.h"

namespace app::testing {

// With its missing parent folders.
inline void writeFile(const std::filesystem::path& path, const std::string& text = "x") {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

}  // namespace app::testing
