/*
 * Reads a WireGuard configuration line by line into two maps, one for the interface and one for
 * the peer, and then builds the server from them. Section names and keys are lowercased on the way
 * in, so every lookup has to use a lowercase name. Required keys are checked after the whole text
 * is read, which lets them stand in any order.
 */
#include "app/core/models/wireguard_conf_parser.h"

#include <functional>
#include <map>
#include <vector>

#include "app/core/models/link_text.h"
#include "app/core/util/text.h"
#include "app/core/util/uuid.h"

namespace app {
namespace {

using Section = std::map<std::string, std::string, std::less<>>;

// Null means the key never appeared; a key written with no value gives a pointer to empty text.
// The pointer refers into the map.
const std::string* find(const Section& section, std::string_view key) {
  const auto it = section.find(key);
  return it == section.end() ? nullptr : &it->second;
}

// A comma list, items trimmed, empty items dropped; the fallback only for no text at all.
std::vector<std::string> splitCsv(const std::string* text, std::vector<std::string> fallback) {
  if (!text || text->empty()) return fallback;
  std::vector<std::string> items;
  std::string_view rest = *text;
  while (true) {
    const auto comma = rest.find(',');
    const std::string_view item = trimText(rest.substr(0, comma));
    // For "a, ,b" this keeps "a" and "b"; for "," it keeps nothing, and the result is an empty
    // list.
    if (!item.empty()) items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return items;
}

std::optional<std::string> nonEmpty(const std::string* text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trimText(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Text that is no number counts as unset and doesn't fail the parse, so "MTU = auto" leaves the
// MTU empty.
std::optional<std::int64_t> integer(const std::string* text) {
  return text ? parseIntText(*text) : std::nullopt;
}

}  // namespace

WireGuardServer parseWireGuardConf(std::string_view text,
                                   const std::optional<std::string>& overrideName) {
  // Comes before the loop, so bad bytes are refused even in lines the loop would skip.
  requireUtf8Text(text);
  Section interface;
  Section peer;
  std::string current;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    const std::string_view line = trimText(text.substr(0, newline));
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (line.empty() || line.starts_with('#')) continue;
    if (line.starts_with('[')) {
      current.clear();
      for (char c : line) {
        if (c != '[' && c != ']') current += c;
      }
      current = asciiLowercase(current);
      continue;
    }
    // Splits at the first equals sign only: base64 keys may end in one, and it must stay in the
    // value.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    Section* target = current == "interface" ? &interface : current == "peer" ? &peer : nullptr;
    if (!target) continue;
    (*target)[asciiLowercase(trimText(line.substr(0, equals)))] =
        std::string(trimText(line.substr(equals + 1)));
  }

  const std::string* privateKey = find(interface, "privatekey");
  const std::string* publicKey = find(peer, "publickey");
  const std::string* endpoint = find(peer, "endpoint");
  if (!privateKey || !publicKey || !endpoint) {
    throw ServerConfigFormatError("В .conf отсутствует PrivateKey / PublicKey / Endpoint");
  }
  // The last colon separates the port, as an IPv6 host has colons of its own: "2001:db8::1:51820"
  // gives "2001:db8::1" and 51820. An empty endpoint passes the check above and stops here.
  const auto colon = endpoint->rfind(':');
  if (colon == std::string::npos) throw ServerConfigFormatError("Endpoint должен быть host:port");
  const auto port = parseIntText(std::string_view(*endpoint).substr(colon + 1));
  if (!port) throw ServerConfigFormatError("Порт в Endpoint не является числом");

  WireGuardServer server;
  // A new id for each call: parsing the same text twice gives two servers that differ in it.
  server.id = randomUuid();
  server.address = withoutIpv6Brackets(std::string_view(*endpoint).substr(0, colon));
  // Needs the address to be set already.
  server.name = overrideName.value_or(server.address);
  server.port = *port;
  server.privateKey = *privateKey;
  server.peerPublicKey = *publicKey;
  server.preSharedKey = nonEmpty(find(peer, "presharedkey"));
  server.localAddresses = splitCsv(find(interface, "address"), {"10.0.0.2/32"});
  server.allowedIps = splitCsv(find(peer, "allowedips"), {"0.0.0.0/0", "::/0"});
  server.dns = splitCsv(find(interface, "dns"), {});
  server.mtu = integer(find(interface, "mtu"));
  server.persistentKeepalive = integer(find(peer, "persistentkeepalive"));
  return server;
}

}  // namespace app
