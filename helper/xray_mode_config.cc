#include "xray_mode_config.h"

#include <algorithm>
#include <cctype>

#include "text.h"

namespace {

// Destinations that get no route into the TUN device: private and link-local networks, multicast
// and broadcast.
const char* const kLanExcludedV4[] = {"10.0.0.0/8", "192.168.0.0/16", "169.254.0.0/16",
                                      "224.0.0.0/4", "255.255.255.255/32"};

bool isDottedQuad(const std::string& value) {
  if (std::count(value.begin(), value.end(), '.') != 3) return false;
  const std::vector<std::string> parts = splitBy(value, '.');
  if (parts.size() != 4) return false;
  for (const std::string& part : parts) {
    // At most three digits keeps std::stoi in range. An empty part would pass the digit test and
    // make std::stoi throw, so none may get this far.
    if (part.size() > 3) return false;
    if (!std::all_of(part.begin(), part.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; })) {
      return false;
    }
    // Leading zeros are accepted and read as decimal: "010" counts as 10, and the text is kept as
    // written.
    if (std::stoi(part) > 255) return false;
  }
  return true;
}

void collectIps(const std::string& config, const std::string& pattern, bool cutPort,
                std::vector<std::string>& ips) {
  size_t at = config.find(pattern);
  while (at != std::string::npos) {
    const size_t begin = at + pattern.size();
    const size_t close = config.find('"', begin);
    if (close == std::string::npos) return;
    std::string value = config.substr(begin, close - begin);
    if (cutPort) {
      const size_t colon = value.rfind(':');
      if (colon != std::string::npos) value.resize(colon);
    }
    if (isDottedQuad(value) && std::find(ips.begin(), ips.end(), value) == ips.end()) {
      ips.push_back(value);
    }
    at = config.find(pattern, close + 1);
  }
}

// The text between the first two double quotes at or after the position.
std::string quotedAfter(const std::string& text, size_t from) {
  const size_t open = text.find('"', from);
  if (open == std::string::npos) return "";
  const size_t close = text.find('"', open + 1);
  if (close == std::string::npos) return "";
  return text.substr(open + 1, close - open - 1);
}

// Does not escape anything; items that may hold quotes or backslashes must go through jsonEscape
// first.
std::string quotedList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + items[i] + "\"";
  }
  return out + "]";
}

}  // namespace

std::vector<std::string> extractServerIps(const std::string& config) {
  std::vector<std::string> ips;
  // Each key is searched in two spellings, with one space after the colon and with none; other
  // spacing is not matched. All "endpoint" values therefore come before any "address" value,
  // wherever they stand in the text.
  collectIps(config, "\"endpoint\": \"", true, ips);
  collectIps(config, "\"endpoint\":\"", true, ips);
  collectIps(config, "\"address\": \"", false, ips);
  collectIps(config, "\"address\":\"", false, ips);
  return ips;
}

std::string defaultProtocol(const std::string& config) {
  const std::string metaKey = "\"_meta_default_server\"";
  const size_t meta = config.find(metaKey);
  const std::string server =
      meta == std::string::npos ? "" : quotedAfter(config, meta + metaKey.size());
  if (!server.empty()) {
    // The outbound of server "abc" carries the tag "srv-abc". The quotes are part of the search,
    // so "srv-abc2" does not match.
    const size_t tag = config.find("\"srv-" + server + "\"");
    if (tag != std::string::npos) {
      size_t open = 0;
      int depth = 0;
      // Walks back to the brace that opens the object holding the tag. Each '}' passed on the way
      // is a nested object whose '{' must be skipped: in {"settings": {"servers": [{}]}, "tag":
      // ...} the depth rises to 2 and falls to 0 before the outer brace is taken.
      for (size_t i = tag; i-- > 0;) {
        if (config[i] == '}')
          ++depth;
        else if (config[i] == '{' && depth > 0)
          --depth;
        else if (config[i] == '{') {
          open = i;
          break;
        }
      }
      size_t close = config.size();
      depth = 0;
      // The same walk forwards finds the closing brace. Without one, close stays at the end of the
      // text.
      for (size_t i = tag; i < config.size(); ++i) {
        if (config[i] == '{')
          ++depth;
        else if (config[i] == '}' && depth > 0)
          --depth;
        else if (config[i] == '}') {
          close = i;
          break;
        }
      }
      const size_t protocol = config.find("\"protocol\"", open);
      // A key at or beyond close belongs to some later object, so the search falls through to the
      // first outbound instead.
      if (protocol != std::string::npos && protocol < close) {
        // 10 is the length of "protocol" with its two quotes, so the next quoted text is the
        // value; the 11 below is the same for "outbounds".
        return quotedAfter(config, protocol + 10);
      }
    }
  }
  const size_t outbounds = config.find("\"outbounds\"");
  if (outbounds == std::string::npos) return "";
  // Starting after "outbounds" passes over the protocols of inbounds that come earlier in the
  // text.
  const size_t protocol = config.find("\"protocol\"", outbounds + 11);
  if (protocol == std::string::npos) return "";
  return quotedAfter(config, protocol + 10);
}

std::string jsonEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string buildSingBoxConfig(int port, const std::vector<std::string>& dns,
                               const std::string& splitMode, const std::vector<std::string>& split,
                               const std::vector<std::string>& serverIps, bool blockQuic) {
  std::string out = "{\n";
  out += "  \"log\": { \"level\": \"warn\", \"timestamp\": true },\n";
  out += "  \"dns\": {\n    \"servers\": [\n";
  // Without servers of the user's own, one default resolver is written and the loop below adds
  // nothing. Both kinds go through the proxy.
  if (dns.empty()) {
    out +=
        "      { \"type\": \"udp\", \"tag\": \"remote-dns\", \"server\": \"1.1.1.1\", "
        "\"detour\": \"proxy\" }\n";
  }
  for (size_t i = 0; i < dns.size(); ++i) {
    out += "      { \"type\": \"udp\", \"tag\": \"adblock-dns" + std::to_string(i) +
           "\", \"server\": \"" + jsonEscape(dns[i]) + "\", \"detour\": \"proxy\" }";
    out += i + 1 < dns.size() ? ",\n" : "\n";
  }
  out += "    ]\n  },\n";

  std::vector<std::string> excluded(std::begin(kLanExcludedV4), std::end(kLanExcludedV4));
  // Xray's own connections to its servers must leave by the real interface; routed into the TUN
  // they would come back to Xray in a loop. The /32 covers exactly one address.
  for (const std::string& ip : serverIps) excluded.push_back(ip + "/32");
  out += "  \"inbounds\": [\n    {\n";
  out += "      \"type\": \"tun\",\n";
  out += "      \"tag\": \"tun-in\",\n";
  out += "      \"interface_name\": \"skelvan0\",\n";
  out += "      \"address\": [\"172.19.0.1/30\"],\n";
  out += "      \"mtu\": 1500,\n";
  out += "      \"auto_route\": true,\n";
  out += "      \"route_exclude_address\": " + quotedList(excluded) + ",\n";
  out += "      \"strict_route\": false,\n";
  out += "      \"stack\": \"system\"\n";
  out += "    }\n  ],\n";

  out += "  \"outbounds\": [\n    {\n";
  out += "      \"type\": \"socks\",\n";
  out += "      \"tag\": \"proxy\",\n";
  out += "      \"server\": \"127.0.0.1\",\n";
  out += "      \"server_port\": " + std::to_string(port) + ",\n";
  out += "      \"version\": \"5\"\n";
  out += "    },\n";
  out += "    { \"type\": \"direct\", \"tag\": \"direct\" }\n";
  out += "  ],\n";

  // sing-box takes the first rule that matches, so the order counts: DNS is caught before
  // everything else, and the QUIC rejection comes before the process rules and so also hits
  // programs that are excluded from the tunnel.
  std::vector<std::string> rules = {"{ \"action\": \"hijack-dns\", \"port\": 53 }"};
  if (blockQuic) rules.push_back("{ \"network\": \"udp\", \"port\": 443, \"action\": \"reject\" }");
  // Keeps the engines' own traffic from being sent into the proxy again.
  rules.push_back(
      "{ \"process_name\": " + quotedList({"xray", "sing-box", "orvandelconnect-helper"}) +
      ", \"outbound\": \"direct\" }");
  if (!split.empty() && (splitMode == "include" || splitMode == "exclude")) {
    std::vector<std::string> names;
    for (const std::string& name : split) names.push_back(jsonEscape(name));
    rules.push_back("{ \"process_name\": " + quotedList(names) + ", \"outbound\": \"" +
                    (splitMode == "include" ? "proxy" : "direct") + "\" }");
  }
  out += "  \"route\": {\n";
  out += "    \"auto_detect_interface\": true,\n";
  out += "    \"rules\": [\n";
  for (size_t i = 0; i < rules.size(); ++i) {
    out += "      " + rules[i] + (i + 1 < rules.size() ? ",\n" : "\n");
  }
  out += "    ],\n";
  // Traffic that no rule matched. In "include" mode it goes direct, so an empty split list leaves
  // only the DNS handling and the optional QUIC rejection in effect; in any other mode it goes to
  // the proxy.
  out += "    \"final\": \"" + std::string(splitMode == "include" ? "direct" : "proxy") + "\"\n";
  out += "  }\n}\n";
  return out;
}
