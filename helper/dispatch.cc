/*
 * Serves one client connection: handleClient reads length-prefixed requests, hands each payload to
 * dispatch and sends the returned text back as one frame. dispatch chooses the action from the
 * payload's first line, while handlers that need parameters get the whole payload. Replies and
 * status events go through the same ClientSocket, whose lock keeps their frames apart; a first
 * line of "EV" marks an event.
 */
#include "dispatch.h"

#include <memory>
#include <string_view>

#include "control.h"
#include "engine_keys.h"
#include "frame.h"
#include "self_server.h"
#include "start_request.h"
#include "text.h"
#include "tunnel.h"
#include "update.h"
#include "wg_server.h"

namespace {

// A line shorter than the word compares unequal, so no length check is needed.
bool startsWith(const std::string& line, std::string_view word) {
  return line.compare(0, word.size(), word) == 0;
}

// An empty result means success; "port_busy" becomes "ERR\nport_busy".
std::string reply(const std::string& result) { return result.empty() ? "OK\n" : "ERR\n" + result; }

}  // namespace

std::string dispatch(const std::string& payload, int fd) {
  // Without a newline, find gives npos and the whole payload is the command line.
  const std::string line = upperCased(std::string_view(payload).substr(0, payload.find('\n')));
  if (startsWith(line, "START")) {
    claimControl(fd);
    return bootVpn().startCommand(payload);
  }
  if (line == "BOOTVPNGET") return bootVpn().getCommand();
  if (line == "BOOTVPNSET") return bootVpn().setCommand(payload);
  if (startsWith(line, "STOP")) return bootVpn().stopCommand();
  if (startsWith(line, "WGSTART")) {
    const StartReq req = parseStart(payload);
    return reply(
        WgServer::shared().start(req.config, {req.port, req.lan, req.wgnet, req.allowLan}));
  }
  if (startsWith(line, "WGSTOP")) {
    WgServer::shared().stop(false);
    return "OK\n";
  }
  if (startsWith(line, "WGSTATUS")) return "OK\n" + WgServer::shared().status();
  if (startsWith(line, "WGKEYS")) return wireGuardKeysReply();
  if (startsWith(line, "SRVSTART")) {
    const StartReq req = parseStart(payload);
    return reply(SelfServer::shared().start(req.config, {.port = req.port}));
  }
  if (startsWith(line, "SRVSTOP")) {
    SelfServer::shared().stop(false);
    return "OK\n";
  }
  if (startsWith(line, "SRVSTATUS")) return "OK\n" + SelfServer::shared().status();
  if (startsWith(line, "GENKEYS")) return realityKeysReply();
  if (startsWith(line, "STATUS")) {
    // Compared with the raw payload, so letter case counts here and a trailing newline would not
    // match.
    if (payload == "STATUS\nATTACH=1") claimControl(fd);
    return "OK\n" + Tunnel::shared().status();
  }
  if (startsWith(line, "GETLOGS")) return "OK\n" + Tunnel::shared().allLogs();
  if (startsWith(line, "CLEARLOGS")) {
    Tunnel::shared().clearLogs();
    return "OK\n";
  }
  // Has to be tested before UPDATE, which is a prefix of it.
  if (startsWith(line, "UPDATESTATUS")) return updateStatusCommand();
  if (startsWith(line, "UPDATE")) return updateCommand(payload);
  if (startsWith(line, "XRAYVERSION")) return xrayVersionReply();
  return "ERR\nunknown command";
}

void handleClient(int fd) {
  auto socket = std::make_shared<ClientSocket>(fd);
  Tunnel& tunnel = Tunnel::shared();
  tunnel.addStatusCallback(
      fd, [socket](const std::string& status) { socket->writeFrameLocked("EV\n" + status); });
  std::string header, payload;
  while (readN(fd, 4, header)) {
    const uint32_t length = decodeLength(header);
    if (length == 0 || length > kMaxRequestLength) break;
    if (!readN(fd, length, payload)) break;
    socket->writeFrameLocked(dispatch(payload, fd));
  }
  // Both registrations are keyed by fd, so they go before the close, after which a new connection
  // may get the same number.
  tunnel.removeStatusCallback(fd);
  releaseControl(fd);
  socket->close();
}
