#pragma once

// The channel methods that the helper daemon answers: what each one sends, how long it
// waits and how it reads the reply. Each call runs on a worker thread of its own.

#include <cstdint>
#include <optional>
#include <string>

#include "runner/helper_link.h"
#include "ui/channels/value.h"

// A call's method and its arguments as the dispatcher read them.
struct DaemonCall {
  std::string method;
  bool enabled = false;  // "setBootVpn"
  std::string config;
  std::string splitMode = "none";
  std::string engine = "xray";
  std::string ownerSlot;
  std::string dnsServers;     // comma-joined
  std::string splitPackages;  // comma-joined
  std::int32_t port = 0;
  std::string lan;
  std::string wgnet;
  bool allowLan = true;
  std::string path;  // "applyUpdate"
};

struct DaemonAnswer {
  ui::Value value;   // the success value
  std::string code;  // not empty: an error answer
  std::string message;
  std::optional<std::string> status;  // "getStatus": the status to publish first
};

bool isDaemonMethod(const std::string& method);
DaemonCall readDaemonCall(const std::string& method, const ui::Value& args);
DaemonAnswer runDaemonCall(HelperLink& link, const DaemonCall& call);
