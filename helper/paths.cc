/*
 * Holds the daemon's paths and builds them all from one optional prefix.
 */
#include "paths.h"

#include <unistd.h>

#include <cstdlib>

std::string g_prefix;
std::string kBinDir;
std::string kDataDir;
std::string kRunDir;
std::string kSocketPath;
std::string kConfigPath;

void initPaths() {
  const char* root = std::getenv("SKELVAN_HELPER_ROOT");
  // An unset or empty variable, or an effective root user, gives an empty prefix and so the system
  // paths.
  g_prefix = (root != nullptr && *root != '\0' && ::geteuid() != 0) ? root : "";
  kBinDir = g_prefix + "/opt/orvandelconnect/bin";
  kDataDir = g_prefix + "/var/lib/orvandelconnect/run";
  kRunDir = g_prefix + "/run/skelvan";
  kSocketPath = g_prefix + "/run/skelvan/helper.sock";
  kConfigPath = g_prefix + "/etc/orvandelconnect/helper.conf";
}
