/*
 * Saves the entries of the clipboard as files in "#notes" below a root folder and counts those
 * written. Both ways in, the free function and the ClipboardNotes object, end in
 * saveClipboardToNotes, which hands saveNow to runClipboardPaste as a job. The job reads the
 * clipboard first and touches the disk only when there is something to save.
 */
#include "app/core/util/notes_from_clipboard.h"

#include <filesystem>

#include "app/core/util/free_name.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// The last non-empty piece of the path.
std::string baseName(const std::string& path) {
  std::string_view rest(path);
  while (rest.ends_with('/')) rest.remove_suffix(1);
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is kept: "/a/b/"
  // and "b" both give "b", while "/" gives an empty name.
  return std::string(rest.substr(rest.rfind('/') + 1));
}

// The parameters are taken by value because the coroutine suspends while reading: its frame then
// owns them, and the shared pointer keeps the clipboard alive.
ui::Task<int> saveNow(std::shared_ptr<const ui::Clipboard> clipboard, std::string root,
                      std::string imageFormat, std::string textFormat,
                      ClipboardReadOptions options) {
  if (root.empty()) co_return 0;
  auto entries = co_await readClipboardEntries(*clipboard, std::move(imageFormat),
                                               std::move(textFormat), std::move(options));
  if (entries.empty()) co_return 0;
  fs::path notes = fs::path(root) / "#notes";
  std::error_code error;
  fs::create_directories(notes, error);
  // This check decides, not the error above.
  if (!fs::is_directory(notes, error)) co_return 0;
  int saved = 0;
  for (const ClipboardEntry& entry : entries) {
    if (entry.sourcePath) {
      // An entry that is gone or is a folder is passed over; the others are still saved.
      if (!fs::is_regular_file(*entry.sourcePath, error)) continue;
      saved += copyToFreeName(notes, baseName(*entry.sourcePath), *entry.sourcePath) ? 1 : 0;
    } else {
      saved += writeToFreeName(notes, entry.name, entry.bytes) ? 1 : 0;
    }
  }
  co_return saved;
}

class NotesFromClipboard : public ClipboardNotes {
 public:
  explicit NotesFromClipboard(std::shared_ptr<const ui::Clipboard> clipboard)
      : clipboard_(std::move(clipboard)) {}

  ui::Task<int> saveToNotes(std::string root, std::string imageFormat,
                            std::string textFormat) override {
    return saveClipboardToNotes(clipboard_, std::move(root), std::move(imageFormat),
                                std::move(textFormat));
  }

 private:
  std::shared_ptr<const ui::Clipboard> clipboard_;
};

}  // namespace

ui::Task<int> saveClipboardToNotes(std::shared_ptr<const ui::Clipboard> clipboard, std::string root,
                                   std::string imageFormat, std::string textFormat,
                                   ClipboardReadOptions options) {
  // Captures copies, so the job does not depend on this call's parameters when it runs.
  return runClipboardPaste<int>(
      [=]() { return saveNow(clipboard, root, imageFormat, textFormat, options); });
}

std::shared_ptr<ClipboardNotes> clipboardNotesOver(std::shared_ptr<const ui::Clipboard> clipboard) {
  return std::make_shared<NotesFromClipboard>(std::move(clipboard));
}

}  // namespace app
