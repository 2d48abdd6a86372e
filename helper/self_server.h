/*
 * Declares the server mode whose differences from the common ServerMode flow are given as small
 * overrides, several of them fixed strings. The base class calls them while it starts, restores or
 * stops the engine.
 */
#pragma once

#include <string>
#include <vector>

#include "server_mode.h"

// This machine as a VLESS proxy server (REALITY) that Xray runs for the user's other devices.
class SelfServer : public ServerMode {
 public:
  static SelfServer& shared();

 protected:
  std::string tag() const override { return "selfserver"; }
  // The configuration and the marker are both kept in the data directory, so their names must
  // differ.
  std::string configName() const override { return "self-server.json"; }
  std::string markerName() const override { return "self-server.wanted"; }
  int socketType() const override;
  // Used for the firewall rule; it has to agree with socketType, which selects the kind of port
  // probe.
  std::string protocol() const override { return "tcp"; }
  std::vector<std::string> engineArgv() const override;
  std::vector<std::pair<std::string, std::string>> engineEnv() const override;
  std::string markerText(const ServerParams& params) const override;
  ServerParams parseMarker(const std::string& text) const override;
  std::string busyLog(int port) const override;
  std::string earlyDeathLog() const override { return "xray умер сразу после старта (конфиг?)"; }
  std::string firewallLog(int port) const override;
  std::string successLog(const ServerParams& params) const override;
  std::string stoppedLog() const override { return "сервер остановлен"; }
  std::string restoreLog() const override { return "восстановление сервера после старта демона"; }
  std::string orphanLog() const override { return "порт занят — добиваем осиротевший xray"; }

 private:
  // Private, so shared() is the way to obtain the object.
  SelfServer() = default;
};
