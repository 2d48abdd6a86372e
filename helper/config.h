#pragma once

#include <string>

// The installation's settings, read from kConfigPath as "key=value" lines.
struct HelperConfig {
  // Members of this group may use the socket.
  std::string group = "orvandelconnect";
  // Host of the vendor's site that publishes the update manifests.
  std::string updateHost = "orvandelconnect.example";
};

// Missing file or keys keep the defaults.
HelperConfig loadHelperConfig(const std::string& path);

// Loaded once at start-up, before any other thread; read-only afterwards.
extern HelperConfig g_config;
