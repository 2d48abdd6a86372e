// What a tap on a file opens when it is neither a folder, an archive nor a video.

#include "app/features/folder_browser/folder_browser_state.h"

namespace app {

void FolderBrowserState::openFileViewer(const FbEntry& entry) {
  run([this, entry](ui::SafeContext c) { return openInSystem(c, entry); });
}

}  // namespace app
