/*
 * Turns a typed name into a single file name and writes a note into the notes folder, creating
 * that folder when needed.
 */
#include "app/core/util/text_note.h"

#include <algorithm>
#include <system_error>

#include "app/core/util/free_name.h"
#include "app/core/util/text.h"

namespace app {

std::string textNoteFileName(const std::string& typed, const CaptureClock& clock) {
  std::string name = typed;
  // Separators become underscores, so "a/b\c" ends as "a_b_c.txt", one name without folders.
  std::replace(name.begin(), name.end(), '\\', '_');
  std::replace(name.begin(), name.end(), '/', '_');
  name = std::string(trimText(name));
  // Tested after trimming, so that " .. " is caught too.
  if (name.empty() || name == "." || name == "..") return captureFileName("txt", clock);
  // A dot anywhere counts as an extension, so ".profile" stays as it is.
  if (name.find('.') == std::string::npos) name += ".txt";
  return name;
}

std::optional<std::filesystem::path> saveTextNote(const std::filesystem::path& root,
                                                  const TextNote& note) {
  const auto notes = root / "#notes";
  std::error_code error;
  std::filesystem::create_directories(notes, error);
  // A folder that already exists is no error; a plain file in its place is.
  if (error) return std::nullopt;
  return writeToFreeName(notes, note.fileName, note.text);
}

}  // namespace app
