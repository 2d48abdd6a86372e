/*
 * Supplies what ServerMode needs to run Xray as a TCP server: its command line, environment,
 * marker format and log texts. Starting, watching and stopping are left to the base class.
 */
#include "self_server.h"

#include <sys/socket.h>

#include "paths.h"
#include "text.h"

SelfServer& SelfServer::shared() {
  static SelfServer server;
  return server;
}

int SelfServer::socketType() const { return SOCK_STREAM; }

// The configuration path has to stay in the arguments, because restoreIfWanted finds a leftover
// engine by it.
std::vector<std::string> SelfServer::engineArgv() const {
  return {kBinDir + "/xray", "-c", cfgPath()};
}

std::vector<std::pair<std::string, std::string>> SelfServer::engineEnv() const {
  return {{"xray.location.asset", kBinDir}, {"XRAY_LOCATION_ASSET", kBinDir}};
}

std::string SelfServer::markerText(const ServerParams& params) const {
  return std::to_string(params.port);
}

ServerParams SelfServer::parseMarker(const std::string& text) const {
  ServerParams params;
  // Port 0 stands for an unusable marker; restoreIfWanted then starts nothing.
  if (!leadingInt(text, params.port)) params.port = 0;
  return params;
}

std::string SelfServer::busyLog(int port) const {
  return "порт " + std::to_string(port) + " занят другой программой";
}

std::string SelfServer::firewallLog(int port) const {
  return "ufw: открыт порт " + std::to_string(port);
}

std::string SelfServer::successLog(const ServerParams& params) const {
  return "сервер поднят на порту " + std::to_string(params.port);
}
