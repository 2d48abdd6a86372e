/*
 * Finds the desktop and download folders by reading the user's "user-dirs.dirs" file, with a fixed
 * folder below the home folder as fallback. The file is read again on each call, so a change to it
 * or to the environment counts from the next call.
 */
#include "app/core/util/user_dirs.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "app/core/util/text.h"

namespace app {

namespace {

// Gives an empty path when HOME is unset.
std::filesystem::path home() {
  const char* value = std::getenv("HOME");
  return value ? value : "";
}

// The folder of `key`: a quoted "$HOME/…" or absolute path, as xdg-user-dirs writes it.
std::optional<std::filesystem::path> namedDir(const std::string& key) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME counts as unset.
  std::filesystem::path base =
      config && *config ? std::filesystem::path(config) : home() / ".config";
  // If the file cannot be opened, the loop below reads no line and the result is none.
  std::ifstream in(base / "user-dirs.dirs");
  // Overwritten by each valid line, so the last one for the key wins.
  std::optional<std::filesystem::path> found;
  for (std::string line; std::getline(in, line);) {
    std::string_view text = trimText(line);
    // The "=" is part of the match, so a longer key with the same beginning does not fit; comment
    // lines fail here as well.
    if (!text.starts_with(key + "=")) continue;
    text.remove_prefix(key.size() + 1);
    // The size test keeps a lone quote from serving as both the opening and the closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') continue;
    std::string_view value = text.substr(1, text.size() - 2);
    if (value == "$HOME") {
      found = home();
    } else if (value.starts_with("$HOME/")) {
      // Drops the six characters of "$HOME/". If the slash stayed, the right side would be
      // absolute and replace the home folder in the join.
      found = home() / std::string(value.substr(6));
    } else if (value.starts_with('/')) {
      found = std::filesystem::path(std::string(value));
    }
  }
  return found;
}

}  // namespace

std::filesystem::path userDesktopDir() {
  return namedDir("XDG_DESKTOP_DIR").value_or(home() / "Desktop");
}

std::filesystem::path userDownloadDir() {
  return namedDir("XDG_DOWNLOAD_DIR").value_or(home() / "Downloads");
}

}  // namespace app
