/*
 * Reads settings line by line over the built-in defaults; a later line for the same key wins.
 */
#include "config.h"

#include "files.h"
#include "text.h"

HelperConfig g_config;

HelperConfig loadHelperConfig(const std::string& path) {
  HelperConfig config;
  std::string text;
  if (!readWholeFile(path, text)) return config;
  for (const std::string& raw : splitBy(text, '\n')) {
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#') continue;
    // Only the first '=' splits, so "group=a=b" gives the value "a=b".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(line.substr(0, eq));
    const std::string value = trim(line.substr(eq + 1));
    // "group=" therefore keeps the default instead of clearing it.
    if (value.empty()) continue;
    if (key == "group")
      config.group = value;
    else if (key == "update_host")
      config.updateHost = value;
  }
  return config;
}
