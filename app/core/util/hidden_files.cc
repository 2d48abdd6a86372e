/*
 * Judges a name by its first character, then by a lower-case comparison with two whole names, so
 * "Thumbs.db" matches.
 */
#include "app/core/util/hidden_files.h"

#include "app/core/util/text.h"

namespace app {

bool isHiddenName(std::string_view name) {
  if (name.starts_with('.')) return true;
  const std::string lowered = asciiLowercase(name);
  return lowered == "desktop.ini" || lowered == "thumbs.db";
}

}  // namespace app
