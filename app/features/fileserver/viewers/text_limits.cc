/*
 * Turns raw bytes into valid UTF-8 text, then appends the note when they were cut.
 */
#include "app/features/fileserver/viewers/text_limits.h"

#include "app/core/util/file_kinds.h"

namespace app {

std::string shownText(std::string_view bytes, bool cut) {
  std::string text = utf8WithReplacements(bytes);
  if (cut) text += "\n\n… (показан первый 1 МБ)";
  return text;
}

}  // namespace app
