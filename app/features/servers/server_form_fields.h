#pragma once

// What the server form holds as text, and the record it makes of it. Editing keeps everything
// the form does not show, and a text left as it was filled in keeps the stored value it came
// from, so that saving an unchanged server stores the very same record.

#include <optional>
#include <string>
#include <variant>

#include "app/core/models/server.h"

namespace app {

enum class ServerFormProto { wireguard, vless };

inline constexpr const char* kVlessNetworks[] = {"tcp", "ws", "grpc"};
inline constexpr const char* kVlessSecurities[] = {"none", "tls", "reality"};

struct ServerFormFields {
  ServerFormProto proto = ServerFormProto::wireguard;
  std::string name, host, port;
  std::string wgPrivate, wgPeerPub, wgAddress = "10.0.0.2/32", wgDns = "1.1.1.1", wgPsk;
  std::string vUuid, vFlow = "xtls-rprx-vision", vSni, vPbk, vSid;
  std::string vSecurity = "reality", vNetwork = "tcp";

  // The defaults when adding; the server's own values when editing.
  static ServerFormFields of(const std::optional<Server>& initial);
  friend bool operator==(const ServerFormFields&, const ServerFormFields&) = default;
};

enum class ServerFormProblem {
  incomplete,      // no name, no host or a port that is not a number
  portOutOfRange,  // a number outside 1–65535
};

// `initial` is the server being edited, none when adding; a new server gets `newId`.
std::variant<Server, ServerFormProblem> serverFromForm(const ServerFormFields& fields,
                                                       const std::optional<Server>& initial,
                                                       const std::string& newId);

}  // namespace app
