#pragma once

// Reading an overlay call of the core, and the signature that decides a rebuild.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/channels/value.h"

struct Target {
  std::string clientId;
  std::string path;
  bool running = false;
  bool remote = false;
  bool owner = false;
};

struct OverlayCall {
  std::vector<Target> targets;
  std::int32_t accounts = 1;
  std::string hint;
};

// Empty when the call disables the kind: not enabled, or no list of targets.
std::optional<OverlayCall> readOverlayCall(bool enabled, const ui::Value& args);
std::string overlaySignature(const OverlayCall& call);
