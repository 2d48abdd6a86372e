/*
 * Builds the names of upload files, recognises them by their shape alone and clears leftovers
 * below a folder. The builder and the check must agree on that shape, or the clearing would miss
 * files.
 */
#include "app/core/webdav/dav_uploads.h"

#include <cstdio>
#include <filesystem>
#include <random>

namespace app::webdav {

namespace {

constexpr std::string_view kSuffix = ".part";
constexpr std::size_t kTagLength = 16;

}  // namespace

std::string uploadNameFor(const std::string& fsPath) {
  static std::mt19937_64 random{std::random_device{}()};
  auto slash = fsPath.rfind('/');
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
  std::string name = fsPath.substr(slash + 1);
  // At most 1 + 180 + 22 = 203 bytes result, below the usual limit of 255.
  if (name.size() > 180) name.resize(180);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx.part", static_cast<unsigned long long>(random()));
  return fsPath.substr(0, slash + 1) + "." + name + suffix;
}

bool isUploadName(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(kSuffix)) return false;
  name.remove_suffix(kSuffix.size());
  if (name.size() < kTagLength + 2 || name[name.size() - kTagLength - 1] != '.') return false;
  for (char c : name.substr(name.size() - kTagLength)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void removeStaleUploads(const std::string& root) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    // is_regular_file follows links, so links are excluded separately.
    if (it->is_regular_file(ignored) && !it->is_symlink(ignored) &&
        isUploadName(it->path().filename().native())) {
      fs::remove(it->path(), ignored);
    }
  }
}

}  // namespace app::webdav
