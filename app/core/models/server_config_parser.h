#pragma once

// Servers from the text a user pastes or imports, or the service hands out: share links of the
// schemes below and WireGuard configuration text. Every record gets a fresh random id. All
// functions throw ServerConfigFormatError with a message the screens show as it is.

#include <optional>
#include <string>
#include <string_view>

#include "app/core/models/server.h"
#include "app/core/models/server_config_error.h"

namespace app {

// Chooses the reader by the case-sensitive scheme; text of no known scheme is read as a
// WireGuard configuration. An overrideName, even an empty one, replaces the parsed name.
Server parseServerConfig(std::string_view text,
                         const std::optional<std::string>& overrideName = std::nullopt);

Server parseVlessUri(std::string_view link);
// "ss://" in both the SIP002 and the older all-Base64 form.
Server parseShadowsocksUri(std::string_view link);
Server parseTrojanUri(std::string_view link);
Server parseVmessUri(std::string_view link);
// Also takes the short scheme "hy2://".
Server parseHysteria2Uri(std::string_view link);
Server parseTuicUri(std::string_view link);

}  // namespace app
