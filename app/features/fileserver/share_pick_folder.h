#pragma once

// The picker of a destination folder below a root, shown over the whole screen.

#include <optional>
#include <string>
#include <vector>

#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"

namespace app {

struct SharePickOptions {
  std::string rootPath;
  int count = 0;  // the items being placed
  bool showHidden = false;
  std::optional<std::string> confirmLabel;  // "Save here" when none
};

// The chosen folder's path; none when the user left without choosing.
ui::Task<std::optional<std::string>> pickShareFolder(ui::SafeContext c, SharePickOptions options);

namespace share_pick {
// A typed folder name with what no file system takes (and "..") removed.
std::string sanitize(std::string_view name);
std::string join(const std::string& folder, const std::string& name);
// "My folder" and the path below the root, " / " between the pieces.
std::string crumbs(const std::string& root, const std::string& dir, const std::string& title);
// The folder above `dir`, never above the root.
std::string up(const std::string& root, const std::string& dir);
// The sub-folders, sorted by lower-cased name; empty when the folder cannot be listed.
std::vector<std::string> listFolders(const std::string& dir, bool showHidden);
}  // namespace share_pick

}  // namespace app
