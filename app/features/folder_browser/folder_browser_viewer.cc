// What a tap on a file opens when it is neither a folder, an archive nor a video: the local
// viewer over the folder's files, in the listing's order.

#include <algorithm>

#include "app/features/fileserver/viewers/file_viewer.h"
#include "app/features/folder_browser/folder_browser_state.h"
#include "ui/router/navigator.h"

namespace app {

namespace {

ui::Task<bool> answered(bool value) { co_return value; }

}  // namespace

void FolderBrowserState::openFileViewer(const FbEntry& entry) {
  std::vector<std::string> files;
  for (const auto& e : entries_) {
    if (e.isFile()) files.push_back(e.path);
  }
  auto at = std::ranges::find(files, entry.path);
  const int start = at == files.end() ? 0 : int(at - files.begin());
  // The viewer may outlive the browser (a change of slot replaces it): then nothing is deleted.
  FileDeleteCallback onDelete = [this, alive = aliveFlag()](std::string path) {
    return *alive ? viewerDelete(std::move(path)) : answered(false);
  };
  ui::Navigator::of(context(), true)
      .push(ui::pageRoute([files = std::move(files), start, onDelete](ui::BuildContext&) {
        return FileViewer(files, start, onDelete);
      }));
}

}  // namespace app
