#pragma once

// Checks on the headers of requests that arrive from elsewhere (a relay, a peer) before they
// are replayed against the local server.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/http/http_client.h"

namespace app {

// Names that describe the hop, not the request, or claim a framing the body may not have
// (smuggling into the local server). `lower` is lower-case.
bool isHopByHop(std::string_view lower);
bool validHeaderName(std::string_view name);
bool validHeaderValue(std::string_view value);
// A path of the local server, with nothing that could name another host or end the line.
bool validRelayedPath(std::string_view path);
// The content length the headers declare, when it is a plain number.
std::optional<std::uint64_t> declaredLength(const platform::http::Headers& headers);

}  // namespace app
