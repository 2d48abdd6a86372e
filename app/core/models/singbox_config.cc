/*
 * Turns one connection's input into the JSON document that the sing-box engine reads. buildJson
 * first reduces the servers to one per tag and resolves the default outbound tag, then builds
 * outbounds, endpoints, inbounds, DNS and route from those two results. The parts refer to each
 * other by tag alone, so a tag used in DNS, the pool or the route has to match an outbound or
 * endpoint built here. When a pool forms, the default tag changes halfway, and everything built
 * after that point follows the pool instead of a single server.
 */
#include "app/core/models/singbox_config.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "app/core/models/singbox_config_route.h"
#include "app/core/util/text.h"
#include "platform/json/json_writer.h"

namespace app {

namespace {

using boost::json::array;
using boost::json::object;
using singbox::findServer;

// A large video service answers this with 204 from everywhere it is reachable.
constexpr const char* kUrlTestUrl = "https://www.youtube.com/generate_204";
// The alternative probes take consecutive ports from kFirstAltProbePort, so three of them use
// 10810 to 10812. kProbePort lies just below and must stay out of that range.
constexpr std::size_t kMaxAltProbes = 3;
constexpr std::int64_t kProbePort = 10809;
constexpr std::int64_t kFirstAltProbePort = 10810;

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

array strings(const std::vector<std::string>& texts) {
  array out;
  out.reserve(texts.size());
  for (const auto& text : texts) out.emplace_back(text);
  return out;
}

// Tags must be unique in the engine's document, so the first server with a tag wins and later ones
// are dropped. The result points into the given vector, which must outlive it and stay unchanged;
// buildJson passes its own input_.
std::vector<const Server*> dedupServers(const std::vector<Server>& servers) {
  std::vector<const Server*> unique;
  unique.reserve(servers.size());
  std::unordered_set<std::string> tags;
  for (const auto& server : servers) {
    if (tags.insert(server.outboundTag()).second) unique.push_back(&server);
  }
  return unique;
}

// Picks in order: "direct" when asked for, the selected server, the first listed server, and
// "direct" again for an empty list. A selected id that is no longer listed falls through to the
// first server instead of failing.
std::string resolveDefaultTag(const SingBoxConfigInput& input,
                              const std::vector<const Server*>& servers) {
  if (input.directFinal) return "direct";
  if (input.selectedServerId) {
    if (const Server* selected = findServer(servers, *input.selectedServerId)) {
      return selected->outboundTag();
    }
  }
  if (!servers.empty()) return servers.front()->outboundTag();
  return "direct";
}

// Gives the tags the engine may choose among, the default first and the others in list order. With
// servers a, b, c all in the pool and b the default, the result is b, a, c. WireGuard servers are
// left out; buildJson writes those as endpoints, not outbounds. Ids that match no server have no
// effect.
std::vector<std::string> autoPoolTags(const SingBoxConfigInput& input,
                                      const std::vector<const Server*>& servers,
                                      const std::string& defaultTag) {
  if (input.autoPoolIds.empty()) return {};
  // The set holds views of the strings in input.autoPoolIds, so it must not outlive the input.
  std::unordered_set<std::string_view> poolIds(input.autoPoolIds.begin(), input.autoPoolIds.end());
  std::vector<std::string> qualifying;
  for (const Server* server : servers) {
    if (!server->as<WireGuardServer>() && poolIds.contains(server->id())) {
      qualifying.push_back(server->outboundTag());
    }
  }
  std::vector<std::string> tags;
  if (std::find(qualifying.begin(), qualifying.end(), defaultTag) != qualifying.end()) {
    tags.push_back(defaultTag);
  }
  for (auto& tag : qualifying) {
    if (tag != defaultTag) tags.push_back(std::move(tag));
  }
  return tags;
}

// The position of a tag in the result is its identity: tag i gets inbound "probe-alt-in-i", port
// kFirstAltProbePort + i and the route rule that routeJson writes for the same i. Reordering the
// list between those uses would test the wrong server.
std::vector<std::string> altProbeTags(const SingBoxConfigInput& input,
                                      const std::vector<const Server*>& servers,
                                      const std::string& defaultTag) {
  std::vector<std::string> tags;
  for (const auto& id : input.altProbeIds) {
    // The limit counts accepted tags, so unknown ids, repeats and the default server do not use up
    // a place.
    if (tags.size() >= kMaxAltProbes) break;
    if (!findServer(servers, id)) continue;
    // The tag is put together from the id here, so this prefix must agree with what outboundTag()
    // returns; otherwise the route rule would name an outbound that does not exist.
    std::string tag = "srv-" + id;
    if (tag == defaultTag || std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;
    tags.push_back(std::move(tag));
  }
  return tags;
}

object dns(AdBlockMode mode, const std::string& defaultTag) {
  array servers;
  auto add = [&](std::string tag, const char* address) {
    object server{{"type", "udp"}, {"tag", std::move(tag)}, {"server", address}};
    // The detour sends lookups through the same outbound as the traffic. For "direct" it is left
    // out, since a DNS server without a detour is already reached directly.
    if (defaultTag != "direct") server["detour"] = defaultTag;
    servers.push_back(std::move(server));
  };
  if (mode == AdBlockMode::adguardDns) {
    add("dns-0", "94.140.14.14");
    add("dns-1", "94.140.15.15");
  } else {
    add("dns-remote", "1.1.1.1");
  }
  // The tag is copied out before the array is moved into the result; reading it inside the
  // initializer could find the array already emptied.
  boost::json::value first = servers.front().as_object().at("tag");
  return object{{"servers", std::move(servers)}, {"final", first}, {"strategy", "ipv4_only"}};
}

array linuxLanExcluded(const std::vector<std::string>& homeLanSubnets) {
  auto homeIn = [&](std::string_view prefix) {
    for (const auto& subnet : homeLanSubnets) {
      if (subnet.starts_with(prefix)) return true;
    }
    return false;
  };
  array excluded;
  if (!homeIn("10.")) excluded.emplace_back("10.0.0.0/8");
  if (!homeIn("192.168.")) excluded.emplace_back("192.168.0.0/16");
  for (const char* range : {"169.254.0.0/16", "224.0.0.0/4", "255.255.255.255/32"}) {
    excluded.emplace_back(range);
  }
  return excluded;
}

// The device has an IPv4 address only, in line with the "ipv4_only" strategy set in dns().
object tunInbound(const SingBoxConfigInput& input) {
  return object{{"type", "tun"},
                {"tag", "tun-in"},
                {"address", array{"172.19.0.1/30"}},
                {"mtu", input.tunMtu},
                {"auto_route", true},
                {"strict_route", false},
                {"stack", "gvisor"},
                {"interface_name", "skelvan0"},
                {"route_exclude_address", linuxLanExcluded(input.homeLanSubnets)}};
}

// Listens on loopback only, so other machines cannot reach the probe ports.
object socksInbound(std::string tag, std::int64_t port) {
  return object{
      {"type", "socks"}, {"tag", std::move(tag)}, {"listen", "127.0.0.1"}, {"listen_port", port}};
}

// The fields common to the server outbounds. WireGuard does not use it, because there the address
// and port belong to the peer.
object serverBase(std::string_view type, const Server& server) {
  return object{{"type", type},
                {"tag", server.outboundTag()},
                {"server", server.address()},
                {"server_port", server.port()}};
}

object utls(std::string_view fingerprint) {
  return object{{"enabled", true}, {"fingerprint", fingerprint}};
}

// VLESS, Trojan and VMess share the WebSocket and gRPC transports; anything else is plain TCP.
template <class Kind>
void addTransport(object& outbound, const Kind& kind) {
  // An empty path becomes "/", and an empty host leaves the Host header to the engine. For any
  // other network no "transport" key is written, which the engine reads as plain TCP.
  if (kind.network == "ws") {
    object transport{{"type", "ws"}, {"path", kind.path.empty() ? "/" : kind.path}};
    if (!kind.host.empty()) transport["headers"] = object{{"Host", kind.host}};
    outbound["transport"] = std::move(transport);
  } else if (kind.network == "grpc") {
    outbound["transport"] = object{{"type", "grpc"}, {"service_name", kind.serviceName}};
  }
}

object vlessOutbound(const Server& server, const VlessServer& vless) {
  object out = serverBase("vless", server);
  out["uuid"] = vless.uuid;
  if (!vless.flow.empty()) out["flow"] = vless.flow;
  out["packet_encoding"] = "xudp";
  // Reality is configured inside the TLS object, so either security value creates one; any other
  // value leaves TLS out.
  bool reality = vless.security == "reality";
  if (reality || vless.security == "tls") {
    object tls{{"enabled", true}};
    if (vless.sni) tls["server_name"] = *vless.sni;
    if (nonEmpty(vless.fingerprint)) {
      tls["utls"] = utls(*vless.fingerprint);
    } else if (reality) {
      // The engine's Reality client works only with uTLS enabled, so a missing or empty
      // fingerprint falls back to "chrome". Plain TLS has no such need and goes without the key.
      tls["utls"] = utls("chrome");
    }
    if (reality) {
      object realityJson{{"enabled", true}};
      if (vless.publicKey) realityJson["public_key"] = *vless.publicKey;
      if (vless.shortId) realityJson["short_id"] = *vless.shortId;
      tls["reality"] = std::move(realityJson);
    }
    out["tls"] = std::move(tls);
  }
  addTransport(out, vless);
  return out;
}

object shadowsocksOutbound(const Server& server, const ShadowsocksServer& ss) {
  object out = serverBase("shadowsocks", server);
  out["method"] = ss.method;
  out["password"] = ss.password;
  return out;
}

object trojanOutbound(const Server& server, const TrojanServer& trojan) {
  object out = serverBase("trojan", server);
  out["password"] = trojan.password;
  if (trojan.security == "tls") {
    object tls{{"enabled", true}};
    if (nonEmpty(trojan.sni)) tls["server_name"] = *trojan.sni;
    if (nonEmpty(trojan.fingerprint)) tls["utls"] = utls(*trojan.fingerprint);
    out["tls"] = std::move(tls);
  }
  addTransport(out, trojan);
  return out;
}

object vmessOutbound(const Server& server, const VmessServer& vmess) {
  object out = serverBase("vmess", server);
  out["uuid"] = vmess.uuid;
  // In a VMess outbound "security" names the cipher. Whether TLS is used depends on vmess.tls
  // alone.
  out["security"] = vmess.cipher.empty() ? "auto" : vmess.cipher;
  out["alter_id"] = vmess.alterId;
  if (vmess.tls == "tls") {
    object tls{{"enabled", true}};
    if (nonEmpty(vmess.sni)) tls["server_name"] = *vmess.sni;
    out["tls"] = std::move(tls);
  }
  addTransport(out, vmess);
  return out;
}

object hysteria2Outbound(const Server& server, const Hysteria2Server& hy2) {
  object out = serverBase("hysteria2", server);
  out["password"] = hy2.password;
  if (hy2.upMbps) out["up_mbps"] = *hy2.upMbps;
  if (hy2.downMbps) out["down_mbps"] = *hy2.downMbps;
  // Hysteria2 runs over QUIC, which always includes TLS, so the object is written unconditionally,
  // with the HTTP/3 protocol name in "alpn".
  object tls{{"enabled", true}};
  if (nonEmpty(hy2.sni)) tls["server_name"] = *hy2.sni;
  if (hy2.insecure) tls["insecure"] = true;
  tls["alpn"] = array{"h3"};
  out["tls"] = std::move(tls);
  // Both the type and a password are required; if either is missing the key is left out
  // altogether.
  if (hy2.obfs == "salamander" && !hy2.obfsPassword.empty()) {
    out["obfs"] = object{{"type", "salamander"}, {"password", hy2.obfsPassword}};
  }
  return out;
}

object tuicOutbound(const Server& server, const TuicServer& tuic) {
  object out = serverBase("tuic", server);
  out["uuid"] = tuic.uuid;
  out["password"] = tuic.password;
  out["congestion_control"] = tuic.congestionControl.empty() ? "bbr" : tuic.congestionControl;
  object tls{{"enabled", true}};
  if (nonEmpty(tuic.sni)) tls["server_name"] = *tuic.sni;
  if (tuic.insecure) tls["insecure"] = true;
  // The alpn text becomes a single list element, with "h3" when it is empty. The explicit
  // std::string gives both branches of the conditional the same type.
  tls["alpn"] = array{tuic.alpn.empty() ? std::string("h3") : tuic.alpn};
  out["tls"] = std::move(tls);
  return out;
}

object wireGuardEndpoint(const Server& server, const WireGuardServer& wg, std::int64_t tunMtu) {
  object peer{{"address", wg.address}, {"port", wg.port}, {"public_key", wg.peerPublicKey}};
  // The key is optional, so one that is blank after trimming counts as absent and the field is not
  // written.
  if (wg.preSharedKey) {
    std::string_view key = trimText(*wg.preSharedKey);
    if (!key.empty()) peer["pre_shared_key"] = key;
  }
  array allowed;
  for (const auto& range : wg.allowedIps) {
    if (range.find(':') == std::string::npos) allowed.emplace_back(range);
  }
  if (allowed.empty()) allowed.emplace_back("0.0.0.0/0");
  peer["allowed_ips"] = std::move(allowed);
  // Only an absent value becomes 25 seconds; a stored 0 is passed on as 0.
  peer["persistent_keepalive_interval"] = wg.persistentKeepalive.value_or(25);
  return object{{"type", "wireguard"},
                {"tag", server.outboundTag()},
                {"system", false},
                {"mtu", wg.mtu.value_or(tunMtu)},
                {"address", strings(wg.localAddresses)},
                {"private_key", wg.privateKey},
                {"peers", array{std::move(peer)}}};
}

// Outbounds go kind by kind in this order, each kind in list order.
template <class Kind, class Make>
void addOutbounds(array& outbounds, const std::vector<const Server*>& servers, Make make) {
  for (const Server* server : servers) {
    if (const Kind* kind = server->as<Kind>()) outbounds.push_back(make(*server, *kind));
  }
}

}  // namespace

// The builder owns its input, which keeps the server pointers taken in buildJson valid for the
// whole call.
SingBoxConfigBuilder::SingBoxConfigBuilder(SingBoxConfigInput input) : input_(std::move(input)) {}

boost::json::object SingBoxConfigBuilder::buildJson() const {
  const std::vector<const Server*> servers = dedupServers(input_.servers);
  std::string defaultTag = resolveDefaultTag(input_, servers);

  array outbounds;
  outbounds.reserve(servers.size() + 2);
  // Each kind needs its own call here or below for endpoints. A server of a kind without one would
  // get no outbound, though its tag could still be chosen as the default.
  addOutbounds<VlessServer>(outbounds, servers, vlessOutbound);
  addOutbounds<ShadowsocksServer>(outbounds, servers, shadowsocksOutbound);
  addOutbounds<TrojanServer>(outbounds, servers, trojanOutbound);
  addOutbounds<VmessServer>(outbounds, servers, vmessOutbound);
  addOutbounds<Hysteria2Server>(outbounds, servers, hysteria2Outbound);
  addOutbounds<TuicServer>(outbounds, servers, tuicOutbound);
  // Written whatever the servers are, because resolveDefaultTag and the private-range rule may
  // name "direct" even when the list is empty.
  outbounds.push_back(object{{"type", "direct"}, {"tag", "direct"}});

  array endpoints;
  addOutbounds<WireGuardServer>(endpoints, servers,
                                [this](const Server& server, const WireGuardServer& wg) {
                                  return wireGuardEndpoint(server, wg, input_.tunMtu);
                                });

  std::vector<std::string> pool = autoPoolTags(input_, servers, defaultTag);
  // One candidate leaves nothing to choose, so the resolved default stays. From two on, the
  // default becomes the group's tag, which must happen before the probes, DNS and route are built
  // from it.
  if (pool.size() >= 2) {
    defaultTag = "auto-select";
    outbounds.push_back(object{{"type", "urltest"},
                               {"tag", "auto-select"},
                               {"outbounds", strings(pool)},
                               {"url", kUrlTestUrl},
                               {"interval", "20s"},
                               {"tolerance", 100},
                               {"idle_timeout", "10m"}});
  }

  // The comparison is with the final default. Once that is "auto-select", no single server equals
  // it, so the selected server can also get a probe of its own.
  std::vector<std::string> altTags = altProbeTags(input_, servers, defaultTag);
  array inbounds{tunInbound(input_), socksInbound("probe-in", kProbePort)};
  for (std::size_t i = 0; i < altTags.size(); ++i) {
    inbounds.push_back(socksInbound("probe-alt-in-" + std::to_string(i),
                                    kFirstAltProbePort + static_cast<std::int64_t>(i)));
  }

  object document;
  document["log"] = object{{"level", "warn"}, {"timestamp", true}};
  document["dns"] = dns(input_.adBlockMode, defaultTag);
  document["inbounds"] = std::move(inbounds);
  document["outbounds"] = std::move(outbounds);
  // The key appears only when there is a WireGuard server to put under it.
  if (!endpoints.empty()) document["endpoints"] = std::move(endpoints);
  document["route"] = singbox::routeJson(input_, servers, defaultTag, altTags);
  return document;
}

std::string SingBoxConfigBuilder::buildJsonString() const {
  return platform::encodeJsonPretty(buildJson());
}

}  // namespace app
