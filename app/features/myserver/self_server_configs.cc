/*
 * Turns the parameters of the own servers into text for both ends: JSON configs for the server,
 * and a link or a WireGuard file for the client. The functions work on their arguments alone and
 * store nothing. Both ends have to be built from the same parameters, since keys, port, decoy name
 * and short id must agree. The LAN subnet rides along in the client text, and lanSubnetFromWgConf
 * reads it back from the file form.
 */
#include "app/features/myserver/self_server_configs.h"

#include <boost/json/value.hpp>
#include <utility>
#include <vector>

#include "app/core/util/text.h"
#include "app/core/webdav/dav_path.h"
#include "platform/json/json_writer.h"

namespace app {
namespace {

std::string serverName(const std::string& name) {
  return name.empty() ? std::string(kDefaultServerName) : name;
}

// An IPv6 address needs brackets before a port can follow.
std::string hostForPort(const std::string& host) {
  if (host.find(':') != std::string::npos && !host.starts_with("[")) return "[" + host + "]";
  return host;
}

}  // namespace

std::string buildSelfServerXrayConfig(const SelfServerParams& p) {
  boost::json::array rules;
  // With LAN access off, private addresses are sent to the blackhole outbound. With it on, the
  // rule list stays empty and everything goes out directly.
  if (!p.allowLan) {
    rules.push_back(
        {{"type", "field"}, {"ip", boost::json::array{"geoip:private"}}, {"outboundTag", "block"}});
  }
  // The decoy is both the destination and the one accepted server name, so the sni in the link has
  // to be the same value.
  boost::json::object reality{{"show", false},
                              {"dest", p.decoy + ":443"},
                              {"xver", 0},
                              {"serverNames", boost::json::array{p.decoy}},
                              {"privateKey", p.privateKey},
                              {"shortIds", boost::json::array{p.shortId}}};
  // The flow of the client entry must match the flow in the link, or the two sides don't agree on
  // the protocol.
  boost::json::object inbound{
      {"tag", "vless-in"},
      {"listen", "0.0.0.0"},
      {"port", p.port},
      {"protocol", "vless"},
      {"settings",
       {{"clients", boost::json::array{{{"id", p.uuid}, {"flow", "xtls-rprx-vision"}}}},
        {"decryption", "none"}}},
      {"streamSettings",
       {{"network", "tcp"},
        {"security", "reality"},
        {"realitySettings", std::move(reality)},
        {"sockopt", {{"tcpMaxSeg", 1240}}}}}};
  // The order of the outbounds counts: Xray sends traffic that matched no rule to the first one,
  // here "direct". With "block" in front, nothing would get through.
  boost::json::object config{
      {"log", {{"loglevel", "warning"}}},
      {"inbounds", boost::json::array{std::move(inbound)}},
      {"outbounds", boost::json::array{{{"tag", "direct"}, {"protocol", "freedom"}},
                                       {{"tag", "block"}, {"protocol", "blackhole"}}}},
      {"routing", {{"domainStrategy", "AsIs"}, {"rules", std::move(rules)}}}};
  return platform::encodeJsonPretty(config);
}

std::string buildSelfServerVlessLink(const SelfServerParams& p, const std::string& host,
                                     const std::optional<std::string>& name) {
  // The caller's name goes first, then the one from the parameters, then the default, so the part
  // after "#" has a name even when both are empty.
  const std::string linkName = name && !name->empty() ? *name : serverName(p.name);
  std::vector<std::pair<std::string, std::string>> query{
      {"type", "tcp"},        {"security", "reality"},
      {"encryption", "none"}, {"flow", "xtls-rprx-vision"},
      {"pbk", p.publicKey},   {"fp", "chrome"},
      {"sni", p.decoy}};
  // Optional values are left out when empty. The lan parameter is the one addFromLink looks for
  // when the link is added to the server list.
  if (!p.shortId.empty()) query.emplace_back("sid", p.shortId);
  if (!p.lanSubnet.empty()) query.emplace_back("lan", p.lanSubnet);
  std::string queryText;
  for (const auto& [key, value] : query) {
    if (!queryText.empty()) queryText += '&';
    // The keys are fixed plain words, but a value needs encoding so that a "&" or "=" in it can't
    // split the query.
    queryText += key + "=" + encodeQueryComponent(value);
  }
  return "vless://" + p.uuid + "@" + hostForPort(host) + ":" + std::to_string(p.port) + "?" +
         queryText + "#" + webdav::encodeUriComponent(linkName);
}

std::string buildSelfServerWgConfig(const SelfServerWgParams& p) {
  boost::json::array peers;
  for (const auto& peer : p.peers) {
    // A half-filled peer is skipped, as it would give an entry with an empty key or a bare "/32"
    // as its address.
    if (peer.publicKey.empty() || peer.address.empty()) continue;
    boost::json::object entry{{"public_key", peer.publicKey}};
    if (!peer.presharedKey.empty()) entry["pre_shared_key"] = peer.presharedKey;
    entry["allowed_ips"] = boost::json::array{peer.address + "/32"};
    entry["persistent_keepalive_interval"] = 25;
    peers.push_back(std::move(entry));
  }
  boost::json::object endpoint{{"type", "wireguard"},
                               {"tag", "wg-in"},
                               {"system", true},
                               {"name", "SkelConnectWg"},
                               {"mtu", p.mtu},
                               {"address", boost::json::array{p.serverAddressCidr()}},
                               {"listen_port", p.port},
                               {"private_key", p.privateKey},
                               {"peers", std::move(peers)}};
  boost::json::object config{
      {"log", {{"level", "warn"}, {"timestamp", true}}},
      {"endpoints", boost::json::array{std::move(endpoint)}},
      {"outbounds", boost::json::array{{{"type", "direct"}, {"tag", "direct"}}}},
      {"route", {{"final", "direct"}}}};
  return platform::encodeJsonPretty(config);
}

std::string buildWgPeerConf(const SelfServerWgParams& p, const WgPeer& peer,
                            const std::string& host) {
  std::string allowed = "0.0.0.0/0";
  if (!peer.fullTunnel) allowed = p.lanSubnet.empty() ? p.subnet : p.lanSubnet + ", " + p.subnet;
  std::string text = "# Orvandel Connect — " + serverName(p.name) + " → " + peer.name + "\n";
  // Written even when the subnet is empty, since the reader passes over an empty value.
  text += "# lan=" + p.lanSubnet + "\n";
  text += "[Interface]\n";
  text += "PrivateKey = " + peer.privateKey + "\n";
  text += "Address = " + peer.address + "/32\n";
  text += "MTU = " + std::to_string(p.mtu) + "\n";
  text += "\n[Peer]\n";
  text += "PublicKey = " + p.publicKey + "\n";
  // Uses the same test as the server config, so the preshared key appears on both sides or on
  // neither.
  if (!peer.presharedKey.empty()) text += "PresharedKey = " + peer.presharedKey + "\n";
  text += "Endpoint = " + hostForPort(host) + ":" + std::to_string(p.port) + "\n";
  text += "AllowedIPs = " + allowed + "\n";
  text += "PersistentKeepalive = 25\n";
  return text;
}

// Returns the first non-empty value found after "lan=" on a line that starts with "#" once
// trimmed. Everything up to the end of that line belongs to the value.
std::optional<std::string> lanSubnetFromWgConf(const std::string& text) {
  std::size_t begin = 0;
  // The last line may lack a newline: end is then the text size and begin moves one past it, which
  // ends the loop. For a text of 6 characters without a newline, begin goes from 0 to 7.
  while (begin <= text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = trimText(std::string_view(text).substr(begin, end - begin));
    if (line.starts_with("#")) {
      if (const std::size_t at = line.find("lan="); at != std::string_view::npos) {
        const std::string_view value = trimText(line.substr(at + 4));
        if (!value.empty()) return std::string(value);
      }
    }
    begin = end + 1;
  }
  return std::nullopt;
}

}  // namespace app
