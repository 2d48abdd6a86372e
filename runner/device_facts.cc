/*
 * Looks up the user's name and a machine id, passing over sources that give nothing usable.
 */
#include "runner/device_facts.h"

#include <glib.h>

#include <cstring>

std::string systemUserName() {
  const char* real = g_get_real_name();
  // GLib returns "Unknown" when it cannot find the real name, so that text is not taken as a name.
  if (real && *real && std::strcmp(real, "Unknown") != 0) return real;
  const char* login = g_get_user_name();
  return login ? login : "";
}

std::string machineId(const std::vector<std::string>& files) {
  for (const std::string& path : files) {
    char* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) continue;
    std::string id(contents, length);
    g_free(contents);
    while (!id.empty() && (id.back() == '\r' || id.back() == '\n')) id.pop_back();
    // A file of line ends alone is passed over for the next one.
    if (!id.empty()) return id;
  }
  return {};
}
