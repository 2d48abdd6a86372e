/*
 * Picks a tray text by key; an empty translation counts as missing.
 */
#include "runner/tray/tray_texts.h"

#include "runner/tray.h"

std::string tray_str(const std::string& key, const char* fallback) {
  auto it = g_tray_strings.find(key);
  return it == g_tray_strings.end() || it->second.empty() ? fallback : it->second;
}
