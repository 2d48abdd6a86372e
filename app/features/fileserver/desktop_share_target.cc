/*
 * Generates a bash script with the destination folder baked in and installs it as an executable in
 * the Nautilus scripts folder. install finds the home folder and hands over to installInto, which
 * writes the output of scriptText; the root passes through shSingleQuote on the way.
 */
#include "app/features/fileserver/desktop_share_target.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace app::DesktopShareTarget {

namespace fs = std::filesystem;

std::string shSingleQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so this closes the word, adds an
      // escaped quote and reopens it.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string scriptText(const std::string& root) {
  // One path per line, read whole: no word splitting or globbing of the names. A name already
  // in the folder gets a free one (" (2)" before its extension) instead of being replaced or
  // merged into.
  return "#!/usr/bin/env bash\n"
         "DEST=" +
         shSingleQuote(root) +
         "\n"
         "mkdir -p \"$DEST\"\n"
         "while IFS= read -r f; do\n"
         "  [ -n \"$f\" ] || continue\n"
         "  base=${f%/}\n"
         "  base=${base##*/}\n"
         "  target=\"$DEST/$base\"\n"
         "  if [ -e \"$target\" ] || [ -L \"$target\" ]; then\n"
         "    stem=$base\n"
         "    ext=\n"
         "    case $base in ?*.*) stem=${base%.*} ext=.${base##*.} ;; esac\n"
         "    n=2\n"
         "    while [ -e \"$DEST/$stem ($n)$ext\" ] || [ -L \"$DEST/$stem ($n)$ext\" ]; do\n"
         "      n=$((n + 1))\n"
         "    done\n"
         "    target=\"$DEST/$stem ($n)$ext\"\n"
         "  fi\n"
         "  cp -R -- \"$f\" \"$target\"\n"
         "done <<< \"$NAUTILUS_SCRIPT_SELECTED_FILE_PATHS\"\n";
}

bool installInto(const fs::path& home, const std::string& root) {
  std::error_code error;
  const fs::path folder = home / ".local/share/nautilus/scripts";
  fs::create_directories(folder, error);
  if (error) return false;
  const fs::path script = folder / "Отправить в Orvandel";
  {
    // The inner block closes the file before its mode changes; truncation replaces an earlier
    // script.
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out << scriptText(root);
    if (!out.flush()) return false;
  }
  fs::permissions(script, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, error);
  return !error;
}

void install(const std::string& root) {
  if (root.empty()) return;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return;
  installInto(home, root);
}

}  // namespace app::DesktopShareTarget
