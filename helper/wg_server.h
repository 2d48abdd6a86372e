#pragma once

#include <string>
#include <vector>

#include "server_mode.h"

// This machine as a WireGuard server for the user's other devices: sing-box runs the endpoint,
// the daemon adds forwarding and NAT for the client network.
class WgServer : public ServerMode {
 public:
  static WgServer& shared();

  // The iptables rules for a client network, without program and action.
  static std::vector<std::vector<std::string>> ruleSpecs(const std::string& wgnet,
                                                         const std::string& lan, bool allowLan);

 protected:
  std::string tag() const override { return "wgserver"; }
  std::string configName() const override { return "self-server-wg.json"; }
  std::string markerName() const override { return "self-server-wg.wanted"; }
  int socketType() const override;
  std::string protocol() const override { return "udp"; }
  std::vector<std::string> engineArgv() const override;
  std::string validate(const ServerParams& params) const override;
  bool applyNetwork(const ServerParams& params) override;
  void clearNetwork() override;
  std::string markerText(const ServerParams& params) const override;
  ServerParams parseMarker(const std::string& text) const override;
  std::string busyLog(int port) const override;
  std::string earlyDeathLog() const override;
  std::string firewallLog(int port) const override;
  std::string successLog(const ServerParams& params) const override;
  std::string stoppedLog() const override { return "WireGuard-сервер остановлен"; }
  std::string restoreLog() const override;
  std::string orphanLog() const override;

 private:
  WgServer() = default;

  // Guarded by the server lock.
  bool routingApplied = false;
  std::string appliedWgnet;
  std::string appliedLan;
  bool appliedAllowLan = true;
};
