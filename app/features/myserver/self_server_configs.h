#pragma once

// What the own servers hand out as text: the engines' server configurations that the daemon
// runs, the "vless://" share link and the WireGuard files of the user's other devices.

#include <optional>
#include <string>

#include "app/features/myserver/self_server_params.h"

namespace app {

// Xray's JSON configuration of the VLESS-REALITY server.
std::string buildSelfServerXrayConfig(const SelfServerParams& params);

// The link other devices import; a given non-empty name wins over the parameters' own.
std::string buildSelfServerVlessLink(const SelfServerParams& params, const std::string& host,
                                     const std::optional<std::string>& name = std::nullopt);

// sing-box's JSON configuration of the WireGuard server with one peer per complete device.
std::string buildSelfServerWgConfig(const SelfServerWgParams& params);

// One device's WireGuard configuration file, reaching the server at host.
std::string buildWgPeerConf(const SelfServerWgParams& params, const WgPeer& peer,
                            const std::string& host);

// The home LAN a device file carries in its "# lan=" comment.
std::optional<std::string> lanSubnetFromWgConf(const std::string& text);

}  // namespace app
