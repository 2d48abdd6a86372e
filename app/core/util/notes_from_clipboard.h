#pragma once

// The clipboard saved as files into the notes folder "#notes" of a served folder.

#include <memory>
#include <string>

#include "app/core/util/clipboard_to_file.h"
#include "app/startup_services.h"

namespace app {

// The number of files written; queued behind every paste before it.
ui::Task<int> saveClipboardToNotes(std::shared_ptr<const ui::Clipboard> clipboard, std::string root,
                                   std::string imageFormat, std::string textFormat,
                                   ClipboardReadOptions options = {});

// The notes side of the app's entries, over this clipboard.
std::shared_ptr<ClipboardNotes> clipboardNotesOver(std::shared_ptr<const ui::Clipboard> clipboard);

}  // namespace app
