#pragma once

#include <string>

// The daemon's paths, set once by initPaths before any other thread starts, read-only after.
extern std::string g_prefix;
extern std::string kBinDir;
extern std::string kDataDir;
extern std::string kRunDir;
extern std::string kSocketPath;
// The installation's settings of the daemon (socket group, update site).
extern std::string kConfigPath;

// A root daemon always uses the system paths; otherwise "SKELVAN_HELPER_ROOT" prefixes them.
void initPaths();
