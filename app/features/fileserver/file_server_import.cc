// Files and text that other applications hand over, placed into the served folder under names
// that never overwrite anything.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/core/util/text.h"
#include "app/features/fileserver/file_server_controller.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// Uses lstat so that a symbolic link counts as taken even when its target is missing; writing
// through such a link would create a file somewhere else. Errors other than a missing entry or
// parent throw, since the name cannot then be called free.
bool taken(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throw fs::filesystem_error("cannot test", path, std::error_code(errno, std::generic_category()));
}

}  // namespace

// Both paths are made canonical before they are compared, so ".." and links are judged by where
// they really lead. A missing folder, or any other failure to resolve, gives the root exactly as
// it was passed in.
std::string destWithin(const std::string& root, const std::optional<std::string>& folder) {
  if (!folder || trimText(*folder).empty()) return root;
  std::error_code error;
  auto realRoot = fs::canonical(root, error).string();
  if (error) return root;
  auto realFolder = fs::canonical(std::string(trimText(*folder)), error).string();
  if (error) return root;
  // The closing slash keeps "/srv/ab" from passing as a folder inside "/srv/a".
  std::string prefix = realRoot.ends_with("/") ? realRoot : realRoot + "/";
  if (realFolder != realRoot && realFolder.starts_with(prefix)) return realFolder;
  return root;
}

std::string uniqueDest(std::string folder, const std::string& name) {
  if (folder.ends_with("/")) folder.pop_back();
  std::string first = folder + "/" + name;
  if (!taken(first)) return first;
  auto dot = name.rfind('.');
  // A dot at position 0 marks a hidden file, not an extension, so ".bashrc" is numbered as a
  // whole.
  bool split = dot != std::string::npos && dot != 0;
  std::string stem = split ? name.substr(0, dot) : name;
  std::string extension = split ? name.substr(dot) : "";
  for (int n = 2; n <= 9999; ++n) {
    std::string candidate = folder + "/" + stem + " (" + std::to_string(n) + ")" + extension;
    if (!taken(candidate)) return candidate;
  }
  return folder + "/" + stem + "-" + std::to_string(std::hash<std::string>{}(name)) + extension;
}

// A source is deleted only once its copy is complete and as long as the source: a copy cut
// short by a full disk must not cost the user the original.
ui::Task<int> FileServerController::importSharedFiles(std::vector<std::string> paths,
                                                      std::optional<std::string> targetFolder) {
  if (paths.empty()) co_return 0;
  co_await ensureDefaultRoot();
  // Read only after ensureDefaultRoot(), which may have just chosen the root.
  const auto root = state_.config.rootPath;
  if (root.empty()) {
    setState(state_.copyWith({.error = "Выберите папку файл-сервера, чтобы принимать файлы"}));
    co_return 0;
  }
  auto dest = destWithin(root, targetFolder);
  int count = 0;
  for (const auto& path : paths) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) continue;
    auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) name = "file";
    std::string target;
    try {
      target = uniqueDest(dest, name);
    } catch (const fs::filesystem_error&) {
      continue;
    }
    // copy_file without options refuses an existing target, so a file that appeared after
    // uniqueDest() looked is not overwritten.
    bool copied = fs::copy_file(path, target, error) && !error;
    auto sourceSize = fs::file_size(path, error);
    bool complete = copied && !error && fs::file_size(target, error) == sourceSize && !error;
    if (!complete) {
      // Only a target that this call created is removed; after a refused copy the file there may
      // belong to someone else.
      if (copied) fs::remove(target, error);
      continue;
    }
    // The count follows completed copies, so a source that cannot be deleted still counts as
    // imported.
    fs::remove(path, error);
    ++count;
  }
  if (count > 0) setState(state_.copyWith({.clearError = true}));
  co_return count;
}

ui::Task<int> FileServerController::importSharedText(std::string text,
                                                     std::optional<std::string> targetFolder) {
  std::string trimmed(trimText(text));
  if (trimmed.empty()) co_return 0;
  co_await ensureDefaultRoot();
  const auto root = state_.config.rootPath;
  if (root.empty()) co_return 0;
  try {
    auto target = uniqueDest(destWithin(root, targetFolder), "Поделиться.txt");
    std::ofstream out(target, std::ios::binary);
    out << trimmed;
    // Flushing brings out write errors that buffering would hide, and it fails as well if the file
    // never opened.
    if (!out.flush()) co_return 0;
  } catch (const std::exception&) {
    co_return 0;
  }
  setState(state_.copyWith({.clearError = true}));
  co_return 1;
}

}  // namespace app
