/*
 * Parses the comma-separated list of direct endpoints from a server's header and keeps those whose
 * host is a private, loopback or link-local IPv4 address. Entries that do not fit are skipped
 * without failing the rest, and the accepted ones keep the header's order.
 */
#include <algorithm>
#include <charconv>

#include "app/core/util/text.h"
#include "app/core/webdav/webdav_client.h"

namespace app {

namespace {

constexpr std::size_t kMostEndpoints = 8;

std::optional<int> decimal(std::string_view text, int most) {
  // Five digits are enough for 65535 and keep the value well inside an int.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > most) return std::nullopt;
  return value;
}

}  // namespace

bool isDirectReachableHost(std::string_view host) {
  int parts[4];
  for (int i = 0; i < 4; ++i) {
    auto dot = host.find('.');
    // The first three parts must be followed by a dot and the fourth must not, so "10.0.1" and
    // "10.0.0.1.2" are both refused.
    if ((i < 3) == (dot == std::string_view::npos)) return false;
    auto part = host.substr(0, dot);
    if (part.size() > 1 && part.front() == '0') return false;
    if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    auto value = decimal(part, 255);
    if (!value) return false;
    parts[i] = *value;
    host = dot == std::string_view::npos ? std::string_view() : host.substr(dot + 1);
  }
  return parts[0] == 10 || parts[0] == 127 || (parts[0] == 169 && parts[1] == 254) ||
         (parts[0] == 172 && parts[1] >= 16 && parts[1] <= 31) ||
         (parts[0] == 192 && parts[1] == 168);
}

std::vector<std::string> parseDirectEndpoints(std::optional<std::string_view> header) {
  std::vector<std::string> endpoints;
  if (!header || trimText(*header).empty()) return endpoints;
  std::string_view rest = *header;
  while (endpoints.size() < kMostEndpoints) {
    auto comma = rest.find(',');
    std::string_view part = trimText(rest.substr(0, comma));
    bool tunnel = part.starts_with("t:");
    if (tunnel) part = trimText(part.substr(2));
    auto colon = part.rfind(':');
    if (colon != std::string_view::npos && colon != 0 && colon + 1 != part.size()) {
      auto host = part.substr(0, colon);
      auto port = decimal(part.substr(colon + 1), 65535);
      if (port && *port >= 1 && isDirectReachableHost(host)) {
        std::string endpoint =
            (tunnel ? "t:" : "") + std::string(host) + ":" + std::to_string(*port);
        if (std::find(endpoints.begin(), endpoints.end(), endpoint) == endpoints.end()) {
          endpoints.push_back(std::move(endpoint));
        }
      }
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return endpoints;
}

}  // namespace app
