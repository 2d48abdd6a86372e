#include "app/core/models/server_config_parser.h"

#include <boost/json/value.hpp>

#include "app/core/models/link_text.h"
#include "app/core/models/share_uri.h"
#include "app/core/models/wireguard_conf_parser.h"
#include "app/core/util/text.h"
#include "app/core/util/uuid.h"
#include "platform/json/json_parse.h"
#include "platform/json/json_writer.h"

namespace app {
namespace {

using Query = std::map<std::string, std::string, std::less<>>;

std::string_view requireScheme(std::string_view link, std::string_view scheme) {
  link = trimText(requireUtf8Text(link));
  if (!link.starts_with(scheme)) {
    throw ServerConfigFormatError("Ожидается " + std::string(scheme) + "… URI");
  }
  return link;
}

const std::string* find(const Query& query, std::string_view key) {
  const auto it = query.find(key);
  return it == query.end() ? nullptr : &it->second;
}

std::string valueOr(const Query& query, std::string_view key, std::string_view fallback) {
  const auto* value = find(query, key);
  return value ? *value : std::string(fallback);
}

// The first of the keys that occurs.
std::optional<std::string> firstOf(const Query& query,
                                   std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    if (const auto* value = find(query, key)) return *value;
  }
  return std::nullopt;
}

std::string decoded(std::string_view text) { return percentDecode(text, BrokenEscapes::keep); }

// The fragment when there is one, else host:port.
std::string linkName(const ShareUri& uri) {
  if (!uri.fragment.empty()) return decoded(uri.fragment);
  return uri.host + ":" + std::to_string(uri.port);
}

// Links carry the WebSocket path percent-encoded once more inside the query.
std::string wsPath(const Query& query) {
  const auto* path = find(query, "path");
  return path ? percentDecode(*path, BrokenEscapes::fail) : std::string();
}

// VMess share payloads hold numbers and texts alike; everything is read as text.
std::string textOf(const boost::json::object& json, std::string_view key) {
  const auto* value = json.if_contains(key);
  if (!value || value->is_null()) return {};
  if (value->is_string()) return std::string(value->get_string());
  return platform::encodeJson(*value);
}

std::int64_t integerOf(const boost::json::object& json, std::string_view key) {
  return parseIntText(textOf(json, key)).value_or(0);
}

}  // namespace

Server parseServerConfig(std::string_view text, const std::optional<std::string>& overrideName) {
  text = trimText(text);
  const auto parseLink = [&]() -> std::optional<Server> {
    if (text.starts_with("vless://")) return parseVlessUri(text);
    if (text.starts_with("ss://")) return parseShadowsocksUri(text);
    if (text.starts_with("trojan://")) return parseTrojanUri(text);
    if (text.starts_with("vmess://")) return parseVmessUri(text);
    if (text.starts_with("hysteria2://") || text.starts_with("hy2://")) {
      return parseHysteria2Uri(text);
    }
    if (text.starts_with("tuic://")) return parseTuicUri(text);
    return std::nullopt;
  };
  auto server = parseLink();
  if (!server) return parseWireGuardConf(text, overrideName);
  if (overrideName) return server->copyWith(std::nullopt, *overrideName);
  return *server;
}

Server parseVlessUri(std::string_view link) {
  const ShareUri uri = parseShareUri(requireScheme(link, "vless://"));
  if (uri.userInfo.empty() || uri.host.empty() || uri.port == 0) {
    throw ServerConfigFormatError("Не указан uuid, host или port");
  }
  const Query query = queryParameters(uri.query);
  VlessServer server;
  server.id = randomUuid();
  server.name = linkName(uri);
  server.address = uri.host;
  server.port = uri.port;
  server.uuid = uri.userInfo;
  server.flow = valueOr(query, "flow", "");
  server.encryption = valueOr(query, "encryption", "none");
  server.network = valueOr(query, "type", "tcp");
  server.security = valueOr(query, "security", "none");
  server.sni = firstOf(query, {"sni"});
  server.publicKey = firstOf(query, {"pbk"});
  server.shortId = firstOf(query, {"sid"});
  server.fingerprint = firstOf(query, {"fp"});
  server.path = wsPath(query);
  server.host = valueOr(query, "host", "");
  server.serviceName = valueOr(query, "serviceName", "");
  return server;
}

Server parseTrojanUri(std::string_view link) {
  const ShareUri uri = parseShareUri(requireScheme(link, "trojan://"));
  if (uri.userInfo.empty() || uri.host.empty() || uri.port == 0) {
    throw ServerConfigFormatError("trojan://: не указан password/host/port");
  }
  const Query query = queryParameters(uri.query);
  TrojanServer server;
  server.id = randomUuid();
  server.name = linkName(uri);
  server.address = uri.host;
  server.port = uri.port;
  server.password = decoded(uri.userInfo);
  server.network = valueOr(query, "type", "tcp");
  server.security = valueOr(query, "security", "tls");
  server.sni = firstOf(query, {"sni", "peer"});
  server.fingerprint = firstOf(query, {"fp"});
  server.path = wsPath(query);
  server.host = valueOr(query, "host", "");
  server.serviceName = valueOr(query, "serviceName", "");
  return server;
}

Server parseHysteria2Uri(std::string_view link) {
  std::string text(trimText(link));
  if (text.starts_with("hy2://")) text.replace(0, 3, "hysteria2");
  const ShareUri uri = parseShareUri(requireScheme(text, "hysteria2://"));
  if (uri.host.empty() || uri.port == 0) {
    throw ServerConfigFormatError("hysteria2://: не указан host/port");
  }
  const Query query = queryParameters(uri.query);
  const auto bandwidth = [&](std::string_view key, std::string_view shortKey) {
    const auto text = firstOf(query, {key, shortKey});
    return text ? parseIntText(*text) : std::nullopt;
  };
  Hysteria2Server server;
  server.id = randomUuid();
  server.name = linkName(uri);
  server.address = uri.host;
  server.port = uri.port;
  server.password = decoded(uri.userInfo);
  server.sni = firstOf(query, {"sni", "peer"});
  const std::string insecure = valueOr(query, "insecure", "");
  server.insecure = insecure == "1" || insecure == "true";
  server.obfs = valueOr(query, "obfs", "");
  server.obfsPassword = firstOf(query, {"obfs-password", "obfsPassword"}).value_or("");
  server.upMbps = bandwidth("upmbps", "up");
  server.downMbps = bandwidth("downmbps", "down");
  return server;
}

Server parseTuicUri(std::string_view link) {
  const ShareUri uri = parseShareUri(requireScheme(link, "tuic://"));
  if (uri.userInfo.empty() || uri.host.empty() || uri.port == 0) {
    throw ServerConfigFormatError("tuic://: не указан uuid:password/host/port");
  }
  const Query query = queryParameters(uri.query);
  const auto colon = uri.userInfo.find(':');
  TuicServer server;
  server.id = randomUuid();
  server.name = linkName(uri);
  server.address = uri.host;
  server.port = uri.port;
  server.uuid = decoded(std::string_view(uri.userInfo).substr(0, colon));
  server.password =
      colon == std::string::npos ? "" : decoded(std::string_view(uri.userInfo).substr(colon + 1));
  server.sni = firstOf(query, {"sni", "peer"});
  server.congestionControl = firstOf(query, {"congestion_control", "congestion"}).value_or("bbr");
  server.insecure =
      valueOr(query, "insecure", "") == "1" || valueOr(query, "allow_insecure", "") == "1";
  server.alpn = valueOr(query, "alpn", "h3");
  return server;
}

Server parseShadowsocksUri(std::string_view link) {
  std::string_view rest = requireScheme(link, "ss://").substr(5);
  std::string name;
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    name = percentDecode(rest.substr(hash + 1), BrokenEscapes::fail);
    rest = rest.substr(0, hash);
  }
  rest = rest.substr(0, rest.find('?'));
  // SIP002 puts a "/" between the port and the plugin options.
  if (rest.ends_with('/')) rest.remove_suffix(1);

  std::string userInfo;
  std::string hostPart;
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
    userInfo = rest.substr(0, at);
    hostPart = rest.substr(at + 1);
    if (userInfo.find(':') == std::string::npos) userInfo = decodeLenientBase64(userInfo);
  } else {
    const std::string decodedRest = decodeLenientBase64(rest);
    const auto decodedAt = decodedRest.rfind('@');
    if (decodedAt == std::string::npos) throw ServerConfigFormatError("ss://: не найден символ @");
    userInfo = decodedRest.substr(0, decodedAt);
    hostPart = decodedRest.substr(decodedAt + 1);
  }

  const auto methodEnd = userInfo.find(':');
  if (methodEnd == std::string::npos) {
    throw ServerConfigFormatError("ss://: не разобраны method/password");
  }
  const auto portStart = hostPart.rfind(':');
  if (portStart == std::string::npos)
    throw ServerConfigFormatError("ss://: не разобраны host/port");
  const auto port = parseIntText(std::string_view(hostPart).substr(portStart + 1));
  if (!port) throw ServerConfigFormatError("ss://: порт не является числом");

  ShadowsocksServer server;
  server.id = randomUuid();
  server.address = withoutIpv6Brackets(std::string_view(hostPart).substr(0, portStart));
  server.port = *port;
  if (server.address.empty() || server.port == 0) {
    throw ServerConfigFormatError("ss://: не разобраны host/port");
  }
  server.name = name.empty() ? server.address + ":" + std::to_string(server.port) : name;
  server.method = userInfo.substr(0, methodEnd);
  server.password = userInfo.substr(methodEnd + 1);
  return server;
}

Server parseVmessUri(std::string_view link) {
  const std::string payload = decodeLenientBase64(requireScheme(link, "vmess://").substr(8));
  boost::json::error_code error;
  const boost::json::value value = platform::parseJson(payload, error);
  if (error) throw ServerConfigFormatError("vmess://: некорректный JSON");
  if (!value.is_object()) throw ServerConfigFormatError("vmess://: ожидается JSON-объект");
  const auto& json = value.get_object();

  VmessServer server;
  server.id = randomUuid();
  server.address = textOf(json, "add");
  server.port = integerOf(json, "port");
  if (server.address.empty() || server.port == 0) {
    throw ServerConfigFormatError("vmess://: не разобраны add/port");
  }
  const std::string ps = textOf(json, "ps");
  server.name = ps.empty() ? server.address + ":" + std::to_string(server.port) : ps;
  server.uuid = textOf(json, "id");
  server.alterId = integerOf(json, "aid");
  const std::string scy = textOf(json, "scy");
  server.cipher = scy.empty() ? "auto" : scy;
  const std::string net = textOf(json, "net");
  server.network = net.empty() ? "tcp" : net;
  server.tls = textOf(json, "tls");
  const std::string sni = textOf(json, "sni");
  if (!sni.empty()) server.sni = sni;
  server.path = textOf(json, "path");
  server.host = textOf(json, "host");
  // The share format carries a gRPC service name in "path".
  server.serviceName = server.path;
  return server;
}

}  // namespace app
