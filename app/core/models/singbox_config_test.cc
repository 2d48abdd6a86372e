/*
 * Builds sing-box configuration documents from sample servers and settings and checks them at two
 * levels. The golden test turns whole inputs into text, compares that text with stored files, lets
 * a jq filter check that tags refer to something that exists, and passes the parsed document to
 * KeyChecker, which holds each checked object's members against tables of accepted names. The
 * later tests build a JSON object from a small input and look at a few members, often by position,
 * so a change in the order of rules, inbounds or outbounds shows up here too. The server makers at
 * the top feed both levels.
 */
#include "app/core/models/singbox_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/models/singbox_config_route.h"

namespace app {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

// Real key pairs made with wg genkey / wg pubkey, a wg genpsk key and an xray x25519 key.
constexpr const char* kPrivateKey = "gNQtZHHR3UDvJrypNDOt++tEicSK58QKPlXS9DFvQEH=";
constexpr const char* kPeerPublicKey = "C7WLwMsus9/1GHHoBYjfVcC3XS0qL4ifrWXE4h8bElk=";
constexpr const char* kPresharedKey = "Ut/XlZoTuJ1XCtf5eYNNMSKWWrMiRZC5c38AVxtMr6I=";
// Holds the same characters as kPeerPublicKey, but in the URL-safe base64 alphabet and without
// padding: the slash after "s9" is an underscore and the final "=" is gone.
constexpr const char* kRealityKey = "C7WLwMsus9_1GHHoBYjfVcC3XS0qL4ifrWXE4h8bElk";

// The id is a parameter so that a test can make several servers that differ in nothing else.
// Outbound tags are made from it: id "a" appears in the documents as "srv-a".
Server realityServer(std::string id = "nl-reality") {
  return VlessServer{.id = std::move(id),
                     .name = "Netherlands",
                     .address = "nl.example.net",
                     .port = 443,
                     .uuid = "b831381d-6324-4d53-ad4f-8cda48b30811",
                     .flow = "xtls-rprx-vision",
                     .security = "reality",
                     .sni = "www.microsoft.com",
                     .publicKey = kRealityKey,
                     .shortId = "6ba85179e30d4fc2"};
}

// The empty sni next to a filled host covers the case where a TLS server has no name of its own to
// present.
Server vlessWs() {
  return VlessServer{.id = "de-ws",
                     .name = "Germany",
                     .address = "de.example.net",
                     .port = 8443,
                     .uuid = "3f1c2a9e-5b7d-4e21-9c8a-1f2e3d4c5b6a",
                     .network = "ws",
                     .security = "tls",
                     .sni = "",
                     .fingerprint = "firefox",
                     .host = "cdn.example.net"};
}

// Leaves security unset and gives the address as an IP literal, so it covers an outbound with
// neither TLS settings nor a host name.
Server vlessGrpcPlain() {
  return VlessServer{.id = "fi-grpc",
                     .name = "Finland",
                     .address = "95.216.10.20",
                     .port = 2053,
                     .uuid = "7d9e8f10-2a3b-4c5d-8e9f-a0b1c2d3e4f5",
                     .network = "grpc",
                     .serviceName = "tunnel"};
}

// The pre-shared key is wrapped in a space and a line break on purpose, as pasted keys often are.
// Without an mtu the endpoint takes the tunnel's value, while an mtu given here wins over it;
// OptionalServerMembersAreLeftOut checks both.
Server wireGuard(std::string id, std::optional<std::int64_t> mtu = std::nullopt) {
  return WireGuardServer{.id = std::move(id),
                         .name = "Home",
                         .address = "home.example.net",
                         .port = 51820,
                         .privateKey = kPrivateKey,
                         .peerPublicKey = kPeerPublicKey,
                         .preSharedKey = std::string(" ") + kPresharedKey + "\n",
                         .localAddresses = {"10.8.0.2/32", "fd00::2/128"},
                         .dns = {"10.8.0.1"},
                         .mtu = mtu};
}

// The password contains quotes and a backslash, so a document is valid JSON only if the builder
// escapes them.
Server shadowsocks() {
  return ShadowsocksServer{.id = "ss",
                           .name = "SS",
                           .address = "198.51.100.7",
                           .port = 8388,
                           .method = "chacha20-ietf-poly1305",
                           .password = "ss \"pass\"\\"};
}

Server trojan() {
  return TrojanServer{.id = "tr",
                      .name = "Trojan",
                      .address = "tr.example.net",
                      .port = 443,
                      .password = "tr-pass",
                      .network = "ws",
                      .sni = "tr.example.net",
                      .fingerprint = "safari",
                      .path = "/ws"};
}

// The empty cipher is deliberate: it covers a server whose text setting is present but blank.
Server vmess() {
  return VmessServer{.id = "vm",
                     .name = "VMess",
                     .address = "vm.example.net",
                     .port = 8443,
                     .uuid = "a3482e88-686a-4a58-8126-99c9df64b7bf",
                     .alterId = 0,
                     .cipher = "",
                     .network = "grpc",
                     .tls = "tls",
                     .sni = "vm.example.net",
                     .serviceName = "grpc-svc"};
}

// An empty obfsPassword makes the builder leave out the whole "obfs" object, even though the obfs
// type is still set; the default argument keeps it in.
Server hysteria2(std::string obfsPassword = "obfs-pass") {
  return Hysteria2Server{.id = "hy",
                         .name = "Hysteria",
                         .address = "hy.example.net",
                         .port = 8443,
                         .password = "hy-pass",
                         .sni = "hy.example.net",
                         .insecure = true,
                         .obfs = "salamander",
                         .obfsPassword = std::move(obfsPassword),
                         .upMbps = 50,
                         .downMbps = 200};
}

// Covers an IPv6 literal as the address, a blank congestion control and an ALPN list given as one
// comma-separated string.
Server tuic() {
  return TuicServer{.id = "tu",
                    .name = "TUIC",
                    .address = "2001:db8::1",
                    .port = 443,
                    .uuid = "0d6d1a2c-7f57-4b9c-9a3a-2d2f5c7e9b11",
                    .password = "tu-pass",
                    .congestionControl = "",
                    .alpn = "h3,spdy/3.1"};
}

// A file that can't be opened gives an empty string instead of an error, so a missing golden file
// shows up as a text mismatch. Binary mode keeps line ends untouched, which the byte comparison
// needs.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary that closes at the end of the statement, so the whole text is on disk
// before another program such as jq opens the file.
void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// ---- What the engine accepts, from its configuration reference ----

using Keys = std::set<std::string>;

// Must stay above the tables that call withDial(). Globals in one source file are initialised from
// top to bottom, and a table placed higher would copy this set before it is filled.
const Keys kDialKeys = {"detour",          "bind_interface", "routing_mark",   "reuse_addr",
                        "connect_timeout", "tcp_fast_open",  "domain_resolver"};

// Takes its own copy, so the shared dial names are added without changing the caller's set. A name
// present in both is kept once.
Keys withDial(Keys keys) {
  keys.insert(kDialKeys.begin(), kDialKeys.end());
  return keys;
}

const Keys kTopKeys = {"log",      "dns",       "ntp",   "certificate", "endpoints",
                       "inbounds", "outbounds", "route", "services",    "experimental"};
const Keys kLogKeys = {"disabled", "level", "output", "timestamp"};
const Keys kDnsKeys = {"servers",           "rules",          "final",
                       "strategy",          "disable_cache",  "disable_expire",
                       "independent_cache", "cache_capacity", "reverse_mapping",
                       "client_subnet"};
const Keys kUdpDnsKeys = withDial({"type", "tag", "server", "server_port"});
// Keyed by the value of the object's "type" member, which typed() looks up. A new inbound type in
// the builder needs an entry here, or the golden test fails with "unknown type".
const std::map<std::string, Keys> kInboundKeys = {
    {"tun",
     {"type",
      "tag",
      "interface_name",
      "address",
      "mtu",
      "auto_route",
      "iproute2_table_index",
      "iproute2_rule_index",
      "auto_redirect",
      "strict_route",
      "route_address",
      "route_exclude_address",
      "route_address_set",
      "route_exclude_address_set",
      "endpoint_independent_nat",
      "udp_timeout",
      "stack",
      "include_interface",
      "exclude_interface",
      "include_uid",
      "exclude_uid",
      "platform"}},
    {"socks", {"type", "tag", "listen", "listen_port", "users", "tcp_fast_open", "udp_timeout"}},
};
// The urltest entry goes without withDial(), so a dial member such as "detour" on it is reported,
// while the same member on the other types passes.
const std::map<std::string, Keys> kOutboundKeys = {
    {"direct", withDial({"type", "tag"})},
    {"vless", withDial({"type", "tag", "server", "server_port", "uuid", "flow", "network", "tls",
                        "packet_encoding", "multiplex", "transport"})},
    {"shadowsocks", withDial({"type", "tag", "server", "server_port", "method", "password",
                              "plugin", "plugin_opts", "network", "udp_over_tcp", "multiplex"})},
    {"trojan", withDial({"type", "tag", "server", "server_port", "password", "network", "tls",
                         "multiplex", "transport"})},
    {"vmess", withDial({"type", "tag", "server", "server_port", "uuid", "security", "alter_id",
                        "global_padding", "authenticated_length", "network", "tls",
                        "packet_encoding", "transport", "multiplex"})},
    {"hysteria2",
     withDial({"type", "tag", "server", "server_port", "server_ports", "hop_interval", "up_mbps",
               "down_mbps", "obfs", "password", "network", "tls", "brutal_debug"})},
    {"tuic", withDial({"type", "tag", "server", "server_port", "uuid", "password",
                       "congestion_control", "udp_relay_mode", "udp_over_stream",
                       "zero_rtt_handshake", "heartbeat", "network", "tls"})},
    {"urltest",
     {"type", "tag", "outbounds", "url", "interval", "tolerance", "idle_timeout",
      "interrupt_exist_connections"}},
};
const std::map<std::string, Keys> kEndpointKeys = {
    {"wireguard", withDial({"type", "tag", "system", "name", "mtu", "address", "private_key",
                            "listen_port", "peers", "udp_timeout", "workers"})},
};
const Keys kPeerKeys = {"address",        "port",        "public_key",
                        "pre_shared_key", "allowed_ips", "persistent_keepalive_interval",
                        "reserved"};
// Lists only the direct members of "tls". The nested "utls" and "reality" objects have their own
// sets, which outboundParts() applies.
const Keys kTlsKeys = {
    "enabled",     "disable_sni", "server_name",   "insecure",    "alpn",
    "min_version", "max_version", "cipher_suites", "certificate", "certificate_path",
    "ech",         "utls",        "reality",       "fragment",    "record_fragment"};
const Keys kUtlsKeys = {"enabled", "fingerprint"};
const Keys kRealityKeys = {"enabled", "public_key", "short_id"};
const std::map<std::string, Keys> kTransportKeys = {
    {"ws", {"type", "path", "headers", "max_early_data", "early_data_header_name"}},
    {"grpc", {"type", "service_name", "idle_timeout", "ping_timeout", "permit_without_stream"}},
};
const Keys kObfsKeys = {"type", "password"};
const Keys kRouteKeys = {"rules",
                         "rule_set",
                         "final",
                         "auto_detect_interface",
                         "override_android_vpn",
                         "default_interface",
                         "default_mark",
                         "default_domain_resolver",
                         "default_network_strategy"};
// One flat set is enough because rules are not told apart by a "type" here. It checks names only:
// a rule that combines members badly still passes, and values are looked at just for "action".
const Keys kRuleKeys = {"inbound",
                        "ip_version",
                        "network",
                        "auth_user",
                        "protocol",
                        "client",
                        "domain",
                        "domain_suffix",
                        "domain_keyword",
                        "domain_regex",
                        "source_ip_cidr",
                        "source_ip_is_private",
                        "ip_cidr",
                        "ip_is_private",
                        "source_port",
                        "source_port_range",
                        "port",
                        "port_range",
                        "process_name",
                        "process_path",
                        "package_name",
                        "user",
                        "user_id",
                        "rule_set",
                        "rule_set_ip_cidr_match_source",
                        "invert",
                        "action",
                        "outbound",
                        "method",
                        "no_drop",
                        "sniffer",
                        "timeout"};
const Keys kRuleActions = {"route", "reject", "hijack-dns", "sniff", "route-options", "resolve"};
const std::map<std::string, Keys> kRuleSetKeys = {
    {"local", {"type", "tag", "format", "path"}},
    {"remote", {"type", "tag", "format", "url", "download_detour", "update_interval"}},
};

// Holds no state, so a fresh object can be made for each document. The methods return void because
// the ASSERT macros leave a function with a plain return; such a return ends only the current
// method, and its caller carries on.
class KeyChecker {
 public:
  // The first check is an ASSERT since the loop can't run on a value that is not an object. Inside
  // the loop EXPECT is used, so one run reports all the unknown members. Nested objects are not
  // entered; callers pass them in separately.
  void object(const json::value& value, const Keys& allowed, const std::string& where) {
    ASSERT_TRUE(value.is_object()) << where;
    for (const auto& member : value.as_object()) {
      EXPECT_TRUE(allowed.contains(std::string(member.key()))) << where << "." << member.key();
    }
  }
  // Picks the set of names by the value's own "type" and then works like object(). An unknown type
  // stops here, before its missing set would be read. The type is added to the path, so a stray
  // member "x" of a ws transport is reported as "outbounds.transport<ws>.x".
  void typed(const json::value& value, const std::map<std::string, Keys>& byType,
             const std::string& where) {
    ASSERT_TRUE(value.is_object()) << where;
    std::string type(value.as_object().at("type").as_string());
    auto found = byType.find(type);
    ASSERT_NE(found, byType.end()) << where << ": unknown type " << type;
    object(value, found->second, where + "<" + type + ">");
  }
  // Goes one level deeper than typed(), which sees only the names "tls", "transport" and "obfs"
  // and not what is inside them. Each part is optional and is skipped when absent, so plain
  // outbounds such as "direct" pass straight through.
  void outboundParts(const json::object& out, const std::string& where) {
    if (const auto* tls = out.if_contains("tls")) {
      object(*tls, kTlsKeys, where + ".tls");
      if (const auto* utls = tls->as_object().if_contains("utls")) {
        object(*utls, kUtlsKeys, where + ".tls.utls");
      }
      // Looked up inside the "tls" object, because that is where the engine expects REALITY
      // settings; the same member directly on the outbound would be reported by typed() as
      // unknown.
      if (const auto* reality = tls->as_object().if_contains("reality")) {
        object(*reality, kRealityKeys, where + ".tls.reality");
      }
    }
    if (const auto* transport = out.if_contains("transport")) {
      typed(*transport, kTransportKeys, where + ".transport");
    }
    if (const auto* obfs = out.if_contains("obfs")) object(*obfs, kObfsKeys, where + ".obfs");
  }

  // Walks the document from the top down. The log, dns, inbounds, outbounds and route members are
  // read with at(), which throws when one is missing and so fails the test; endpoints and rule
  // sets may be absent. A few fixed values are checked on the way as well.
  void document(const json::value& doc) {
    object(doc, kTopKeys, "");
    const auto& top = doc.as_object();
    object(top.at("log"), kLogKeys, "log");
    EXPECT_EQ(top.at("log").at("level"), "warn");
    object(top.at("dns"), kDnsKeys, "dns");
    EXPECT_EQ(top.at("dns").at("strategy"), "ipv4_only");
    for (const auto& server : top.at("dns").at("servers").as_array()) {
      EXPECT_EQ(server.at("type"), "udp");
      object(server, kUdpDnsKeys, "dns.servers");
    }
    for (const auto& inbound : top.at("inbounds").as_array()) {
      typed(inbound, kInboundKeys, "inbounds");
      if (inbound.at("type") == "tun") {
        EXPECT_EQ(inbound.at("stack"), "gvisor");
      }
    }
    for (const auto& outbound : top.at("outbounds").as_array()) {
      typed(outbound, kOutboundKeys, "outbounds");
      outboundParts(outbound.as_object(), "outbounds");
    }
    // Present only when there is something to put in it, such as a WireGuard server, which the
    // builder writes as an endpoint and not as an outbound.
    if (const auto* endpoints = top.if_contains("endpoints")) {
      for (const auto& endpoint : endpoints->as_array()) {
        typed(endpoint, kEndpointKeys, "endpoints");
        for (const auto& peer : endpoint.at("peers").as_array()) {
          object(peer, kPeerKeys, "endpoints.peers");
        }
      }
    }
    object(top.at("route"), kRouteKeys, "route");
    for (const auto& rule : top.at("route").at("rules").as_array()) {
      object(rule, kRuleKeys, "route.rules");
      // A rule may name just an outbound, as in {"inbound":["probe-alt-in-0"],"outbound":"srv-b"},
      // so a missing action is accepted and only a present one is checked.
      if (const auto* action = rule.as_object().if_contains("action")) {
        EXPECT_TRUE(kRuleActions.contains(std::string(action->as_string()))) << *action;
      }
    }
    if (const auto* ruleSets = top.at("route").as_object().if_contains("rule_set")) {
      for (const auto& ruleSet : ruleSets->as_array()) {
        typed(ruleSet, kRuleSetKeys, "route.rule_set");
        EXPECT_EQ(ruleSet.at("format"), "binary");
      }
    }
  }
};

// Every tag that the document refers to exists, and no two outbounds or endpoints share one.
constexpr const char* kReferencesJq = R"jq(
  [.outbounds[].tag, (.endpoints // [])[].tag] as $out
  | [.inbounds[].tag] as $in
  | [(.route.rule_set // [])[].tag] as $sets
  | (($out | length) == ($out | unique | length))
    and ([.route.final, (.route.rules[].outbound // empty), (.dns.servers[].detour // empty),
          (.outbounds[] | select(.type == "urltest") | .outbounds[])]
         | all(. as $t | any($out[]; . == $t)))
    and ([.route.rules[].inbound // empty | .[]] | all(. as $t | any($in[]; . == $t)))
    and ([.route.rules[].rule_set // empty | .[]] | all(. as $t | any($sets[]; . == $t)))
    and (.dns.final as $f | any(.dns.servers[].tag; . == $f))
)jq";

// With -e, jq's exit status follows its last output: 0 for true, non-zero for false or null. A
// filter that doesn't compile, an unreadable document or a missing jq also gives a non-zero
// status, so all of these count as rejection. The single quotes keep a path with spaces together
// as one argument.
bool jqAccepts(const fs::path& program, const fs::path& document) {
  std::string command = std::string(JQ_PROGRAM) + " -e -f '" + program.string() + "' '" +
                        document.string() + "' > /dev/null";
  return std::system(command.c_str()) == 0;
}

// ---- Golden documents ----

struct Golden {
  // Serves three purposes: the base name of the expected file, the base name of the actual file
  // and the label in failure messages. It must therefore be unique and match a stored
  // "<name>.json".
  const char* name;
  // Filled with designated initialisers, which C++ requires in the order the fields are declared.
  // Reordering the fields of SingBoxConfigInput breaks these lists at compile time.
  SingBoxConfigInput input;
};

// Keeps everything but the blocking mode the same, so the four adblock documents differ only by
// what the mode adds.
SingBoxConfigInput oneShadowsocks(AdBlockMode mode) {
  return {.servers = {shadowsocks()}, .selectedServerId = "ss", .adBlockMode = mode};
}

// The inputs are deliberately untidy. The pool case lists the same server twice, and the jq filter
// would reject the repeated tag if both copies came through; it also has a domain with spaces. The
// mixed case feeds a comment, a blank line, padding, capitals, IPv4 and IPv6 ranges and a
// malformed "name/24" into the forced list. A new entry also needs its expected file in the golden
// directory.
std::vector<Golden> goldens() {
  return {
      {"no_servers", {}},
      {"vless_reality_pool",
       {.servers = {realityServer(), vlessWs(), wireGuard("managed-7"), vlessGrpcPlain(),
                    realityServer()},
        .selectedServerId = "nl-reality",
        .ruDirect = true,
        .ruDomains = {"gosuslugi.ru", "not a domain", "sberbank.ru"},
        .forceTunnel = {"youtube.com", "149.154.160.0/20"},
        .autoPoolIds = {"managed-7", "de-ws", "nl-reality"},
        .altProbeIds = {"managed-7", "fi-grpc"}}},
      {"wireguard_home_lan",
       {.servers = {wireGuard("home"), vlessWs()},
        .selectedServerId = "home",
        .homeLanSubnets = {"192.168.1.0/24"},
        .ruTargetServerId = "de-ws",
        .ruWideDomains = true,
        .tunMtu = 1420}},
      {"mixed_protocols",
       {.servers = {tuic(), shadowsocks(), hysteria2(), vmess(), trojan()},
        .selectedServerId = "tr",
        .forceTunnel = {"# messenger", "", "  Telegram.ORG ", "91.108.4.0/22", "2001:67c:4e8::/48",
                        "name/24"}}},
      {"adblock_off", oneShadowsocks(AdBlockMode::off)},
      {"adblock_adguard_dns", oneShadowsocks(AdBlockMode::adguardDns)},
      {"adblock_builtin_domains", oneShadowsocks(AdBlockMode::builtinDomains)},
      {"adblock_geosite", oneShadowsocks(AdBlockMode::geosite)},
      {"direct_selection",
       {.servers = {realityServer(), shadowsocks()},
        .directFinal = true,
        .ruTargetServerId = "ss",
        .ruDomains = {"vk.com"},
        .forceTunnel = {"openai.com"},
        .altProbeIds = {"ss"}}},
  };
}

// Three independent checks run on the same text. The byte comparison catches any change, even in
// member order; the other two tell whether a changed document still holds together, which helps
// before a golden file is replaced.
TEST(SingBoxConfigGolden, DocumentsMatchByteForByteAndSatisfyTheEngine) {
  const fs::path goldenDir = SINGBOX_GOLDEN_DIR;
  // Kept for a look when a document differs.
  const fs::path outDir =
      fs::temp_directory_path() / ("singbox_config_actual_" + std::to_string(::getpid()));
  // Must exist before the filter and the documents are written into it. The process id in the name
  // keeps test processes that run at the same time out of each other's files.
  fs::create_directories(outDir);
  const fs::path program = outDir / "references.jq";
  writeFile(program, kReferencesJq);
  for (auto& golden : goldens()) {
    SCOPED_TRACE(golden.name);
    std::string text = SingBoxConfigBuilder(golden.input).buildJsonString();
    fs::path actual = outDir / (std::string(golden.name) + ".json");
    // Written before the comparison, because the failure message points to this file and jq reads
    // the document from disk.
    writeFile(actual, text);
    EXPECT_EQ(text, readFile(goldenDir / (std::string(golden.name) + ".json")))
        << "actual document: " << actual;
    EXPECT_TRUE(jqAccepts(program, actual));
    // Parses the produced text instead of asking the builder for an object, so malformed JSON
    // fails here as well.
    KeyChecker().document(json::parse(text));
  }
  // HasFailure() covers the whole test, so one differing document keeps the files of all of them.
  if (!::testing::Test::HasFailure()) fs::remove_all(outDir);
}

// ---- Single behaviours ----

json::object build(SingBoxConfigInput input) {
  // Returns the object form, so the tests below compare parsed values and do not depend on spacing
  // in the text.
  return SingBoxConfigBuilder(std::move(input)).buildJson();
}

// Keeps the list's order, which lets callers check positions as well as presence. It throws for an
// item without a "tag".
std::vector<std::string> tagsOf(const json::value& list) {
  std::vector<std::string> tags;
  for (const auto& item : list.as_array()) tags.emplace_back(item.at("tag").as_string());
  return tags;
}

// Returns the first match in rule order, or null when no rule has the member. The pointer leads
// into doc, so doc must be a named object that outlives it and not a temporary.
const json::object* ruleWith(const json::object& doc, const char* key) {
  for (const auto& rule : doc.at("route").at("rules").as_array()) {
    if (rule.as_object().contains(key)) return &rule.as_object();
  }
  return nullptr;
}

TEST(SingBoxConfig, AutoPoolNeedsTwoUsableServersAndPutsTheDefaultFirst) {
  std::vector<Server> servers = {vlessWs(), realityServer(), wireGuard("managed-7")};
  json::object onlyOne = build({.servers = servers,
                                .selectedServerId = "nl-reality",
                                .autoPoolIds = {"nl-reality", "managed-7"}});
  // The WireGuard server does not count for the pool, which leaves one candidate. With no group to
  // add, "direct" stays the last outbound and traffic goes to the server's own tag.
  EXPECT_EQ(tagsOf(onlyOne.at("outbounds")).back(), "direct");
  EXPECT_EQ(onlyOne.at("route").at("final"), "srv-nl-reality");

  json::object pool = build({.servers = servers,
                             .selectedServerId = "nl-reality",
                             .autoPoolIds = {"managed-7", "de-ws", "nl-reality"}});
  const auto& urltest = pool.at("outbounds").as_array().back();
  // The ids came in as managed-7, de-ws, nl-reality. The WireGuard one drops out and the selected
  // server moves to the front, followed by the others. JSON arrays compare in order, so this
  // checks the position too.
  EXPECT_EQ(urltest.at("outbounds"), json::parse(R"(["srv-nl-reality","srv-de-ws"])"));
  EXPECT_EQ(pool.at("route").at("final"), "auto-select");
  // DNS queries must take the same way out as the traffic, so the detour has to follow the switch
  // from a single server to the group.
  EXPECT_EQ(pool.at("dns").at("servers").at(0).at("detour"), "auto-select");
}

TEST(SingBoxConfig, AltProbesTakeTheFirstThreeUsableServers) {
  std::vector<Server> servers = {realityServer("a"), realityServer("b"), realityServer("c"),
                                 realityServer("d"), realityServer("e")};
  // With "a" as the fixed default, "a" is skipped, "missing" matches no server and the second "b"
  // is a repeat. That leaves b, c, d and e, of which the first three are taken.
  std::vector<std::string> alts = {"a", "missing", "b", "b", "c", "d", "e"};
  json::object fixed = build({.servers = servers, .selectedServerId = "a", .altProbeIds = alts});
  EXPECT_EQ(tagsOf(fixed.at("inbounds")),
            (std::vector<std::string>{"tun-in", "probe-in", "probe-alt-in-0", "probe-alt-in-1",
                                      "probe-alt-in-2"}));
  // Index 4 is the third alternative probe, after tun-in, probe-in and two others. Its rule is
  // likewise at index 4, since the alternative rules start at index 2: b, c, then d.
  EXPECT_EQ(fixed.at("inbounds").at(4).at("listen_port"), 10812);
  EXPECT_EQ(fixed.at("route").at("rules").at(2),
            json::parse(R"({"inbound":["probe-alt-in-0"],"outbound":"srv-b"})"));
  EXPECT_EQ(fixed.at("route").at("rules").at(4).at("outbound"), "srv-d");

  json::object pooled = build({.servers = servers,
                               .selectedServerId = "a",
                               .autoPoolIds = {"a", "b"},
                               .altProbeIds = alts});
  // With a pool the default is the group and no longer server "a", so "a" becomes a useful
  // alternative and takes the first place.
  EXPECT_EQ(pooled.at("route").at("rules").at(2).at("outbound"), "srv-a");
}

TEST(SingBoxConfig, TunExcludesPrivateRangesUnlessTheHomeLanIsInThem) {
  struct Case {
    std::vector<std::string> home;
    const char* excluded;
  } cases[] = {
      {{},
       R"(["10.0.0.0/8","192.168.0.0/16","169.254.0.0/16","224.0.0.0/4","255.255.255.255/32"])"},
      {{"192.168.1.0/24"}, R"(["10.0.0.0/8","169.254.0.0/16","224.0.0.0/4","255.255.255.255/32"])"},
      {{"10.20.0.0/16"},
       R"(["192.168.0.0/16","169.254.0.0/16","224.0.0.0/4","255.255.255.255/32"])"},
      {{"172.20.0.0/16"},
       R"(["10.0.0.0/8","192.168.0.0/16","169.254.0.0/16","224.0.0.0/4","255.255.255.255/32"])"},
  };
  for (const auto& c : cases) {
    json::object doc = build({.homeLanSubnets = c.home});
    EXPECT_EQ(doc.at("inbounds").at(0).at("route_exclude_address"), json::parse(c.excluded));
  }
}

// The cases cover a named home server, a home server that is itself the default, a home server
// with everything else direct, and an unknown home id, which falls back to the default.
TEST(SingBoxConfig, HomeLanGoesThroughTheHomeServerOrTheDefault) {
  std::vector<Server> servers = {realityServer(), wireGuard("home")};
  struct Case {
    SingBoxConfigInput input;
    const char* homeOutbound;
    const char* final;
  } cases[] = {
      {{.servers = servers,
        .selectedServerId = "nl-reality",
        .homeLanSubnets = {"192.168.1.0/24"},
        .homeRouteServerId = "home"},
       "srv-home",
       "srv-nl-reality"},
      {{.servers = servers, .selectedServerId = "home", .homeLanSubnets = {"192.168.1.0/24"}},
       "srv-home",
       "srv-home"},
      // Only the home LAN is tunnelled.
      {{.servers = servers,
        .directFinal = true,
        .homeLanSubnets = {"192.168.1.0/24"},
        .homeRouteServerId = "home"},
       "srv-home",
       "direct"},
      {{.servers = servers,
        .selectedServerId = "nl-reality",
        .homeLanSubnets = {"192.168.1.0/24"},
        .homeRouteServerId = "gone"},
       "srv-nl-reality",
       "srv-nl-reality"},
  };
  for (const auto& c : cases) {
    json::object doc = build(c.input);
    const auto& rules = doc.at("route").at("rules").as_array();
    EXPECT_EQ(rules.at(2),
              json::parse(std::string(R"({"ip_cidr":["192.168.1.0/24"],"outbound":")") +
                          c.homeOutbound + "\"}"));
    // The engine takes the first route rule that matches, so the order of these two matters: the
    // home LAN rule has to be reached before the direct one.
    EXPECT_EQ(rules.at(3).at("outbound"), "direct") << "the home LAN rule comes first";
    EXPECT_EQ(doc.at("route").at("final"), c.final);
    // The detour is expected only when traffic leaves through a server; with a direct default the
    // member must be absent. The conversion to std::string makes this compare text and not
    // pointers.
    EXPECT_EQ(doc.at("dns").at("servers").at(0).as_object().contains("detour"),
              std::string(c.final) != "direct");
  }
}

TEST(SingBoxConfig, DomesticRulesNeedAResolvedTarget) {
  std::vector<Server> servers = {realityServer()};
  json::object unknownTarget = build({.servers = servers,
                                      .selectedServerId = "nl-reality",
                                      .ruTargetServerId = "gone",
                                      .ruDomains = {"vk.com"}});
  // The domain itself is valid, so the unknown target id alone is what removes the rules. The rule
  // set definition must go too, or it would be loaded for nothing.
  EXPECT_EQ(ruleWith(unknownTarget, "rule_set"), nullptr);
  EXPECT_FALSE(unknownTarget.at("route").as_object().contains("rule_set"));

  json::object wideOnly =
      build({.servers = servers, .ruDirect = true, .ruDomains = {}, .ruWideDomains = true});
  // The wide suffixes work without any listed domain, and the address rule set stands in a rule of
  // its own. In one rule the engine would not treat names and addresses as two separate ways to
  // match.
  const json::object* domestic = ruleWith(wideOnly, "domain_suffix");
  ASSERT_NE(domestic, nullptr);
  EXPECT_EQ(*domestic,
            json::parse(R"({"domain_suffix":["ru","su","xn--p1ai"],"outbound":"direct"})"));
  EXPECT_EQ(*ruleWith(wideOnly, "rule_set"),
            json::parse(R"({"rule_set":["geoip-ru"],"outbound":"direct"})"));

  // The slash makes "bad/one" fail the domain test. With no name left the domain rule is dropped
  // instead of being written empty, while the address rule stays.
  json::object noDomains = build({.servers = servers, .ruDirect = true, .ruDomains = {"bad/one"}});
  EXPECT_EQ(ruleWith(noDomains, "domain_suffix"), nullptr);
  EXPECT_NE(ruleWith(noDomains, "rule_set"), nullptr);
}

TEST(SingBoxConfig, DomesticNamesInOtherScriptsReachTheEngineInAsciiForm) {
  json::object doc = build({.servers = {realityServer()},
                            .ruDirect = true,
                            .ruDomains = {"пример.рф", "gosuslugi.ru", "bad..name"}});
  EXPECT_EQ(*ruleWith(doc, "domain"),
            json::parse(R"({"domain":["xn--e1afmkfd.xn--p1ai","gosuslugi.ru"],)"
                        R"("domain_suffix":[".xn--e1afmkfd.xn--p1ai",".gosuslugi.ru"],)"
                        R"("outbound":"direct"})"));
}

TEST(SingBoxConfig, OptionalServerMembersAreLeftOut) {
  // as() gives a pointer into a temporary server that dies at the end of this statement. The
  // dereference copies the value in time, and the changes below touch only that copy.
  VlessServer plain = *realityServer().as<VlessServer>();
  plain.security = "none";
  plain.network = "ws";
  VlessServer realityWithoutKeys = *realityServer().as<VlessServer>();
  realityWithoutKeys.publicKey.reset();
  realityWithoutKeys.shortId.reset();
  realityWithoutKeys.sni.reset();
  WireGuardServer bareWg = *wireGuard("wg").as<WireGuardServer>();
  // A key of nothing but spaces counts as no key, so the expected peer below has no
  // "pre_shared_key".
  bareWg.preSharedKey = "  ";
  bareWg.allowedIps = {"::/0"};
  bareWg.persistentKeepalive = 10;
  std::vector<Server> servers = {plain, hysteria2(""), bareWg};
  json::object doc = build({.servers = servers, .selectedServerId = "wg", .tunMtu = 1420});

  // Outbounds keep the order of the input servers, so index 0 is the VLESS server and 1 the
  // Hysteria one. The WireGuard server is found under "endpoints" instead.
  const auto& vless = doc.at("outbounds").at(0).as_object();
  EXPECT_FALSE(vless.contains("tls"));
  EXPECT_EQ(vless.at("transport"), json::parse(R"({"type":"ws","path":"/"})"));
  EXPECT_FALSE(doc.at("outbounds").at(1).as_object().contains("obfs"));
  EXPECT_EQ(doc.at("inbounds").at(0).at("mtu"), 1420);
  const auto& endpoint = doc.at("endpoints").at(0);
  EXPECT_EQ(endpoint.at("mtu"), 1420);
  EXPECT_EQ(
      endpoint.at("peers").at(0),
      json::parse(std::string(R"({"address":"home.example.net","port":51820,"public_key":")") +
                  kPeerPublicKey +
                  R"(","allowed_ips":["0.0.0.0/0"],"persistent_keepalive_interval":10})"));

  // No server is selected here, yet its outbound is still built. The fingerprint falls back to
  // "chrome", and the unset key, short id and server name leave no empty members behind.
  json::object reality = build({.servers = {realityWithoutKeys}});
  EXPECT_EQ(reality.at("outbounds").at(0).at("tls"),
            json::parse(R"({"enabled":true,"utls":{"enabled":true,"fingerprint":"chrome"},)"
                        R"("reality":{"enabled":true}})"));
  json::object ownMtu = build({.servers = {wireGuard("wg", 1380)}, .tunMtu = 1420});
  EXPECT_EQ(ownMtu.at("endpoints").at(0).at("mtu"), 1380);
}

// No servers are given, so the default outbound is "direct" and the forced entries point there.
// The comment and the blank line vanish, and the padded "  YouTube.COM" with its tab becomes
// "youtube.com". Lower-casing has to work beyond ASCII, as the Cyrillic name shows.
TEST(SingBoxConfig, ForceTunnelEntriesSplitIntoRangesAndLowerCaseDomains) {
  json::object doc =
      build({.forceTunnel = {"# comment", "", "  YouTube.COM\t", "10.1.0.0/16", "ПРИМЕР.РФ"}});
  EXPECT_EQ(*ruleWith(doc, "domain"),
            json::parse(R"({"domain":["youtube.com","пример.рф"],)"
                        R"("domain_suffix":[".youtube.com",".пример.рф"],"outbound":"direct"})"));
  const auto& rules = doc.at("route").at("rules").as_array();
  // The IPv6 reject rule sits between the forced names and the forced ranges, so a connection
  // matched by name is routed before this rule is reached.
  EXPECT_EQ(rules.at(3), json::parse(R"({"ip_cidr":["2000::/3"],"action":"reject"})"));
  EXPECT_EQ(rules.at(4), json::parse(R"({"ip_cidr":["10.1.0.0/16"],"outbound":"direct"})"));
}

// The two tests are not opposites: "name/24" and the empty string fail both. The Cyrillic name
// fails domainOk because only ASCII letters count, so such a name must be converted before it can
// pass.
TEST(SingBoxConfig, CidrAndDomainTests) {
  struct Case {
    const char* text;
    bool cidr;
    bool domain;
  } cases[] = {
      {"10.1.0.0/16", true, false},   {"2001:db8::/32", true, false}, {"/24", false, false},
      {"10.1.0.0/abc", false, false}, {"name/24", false, false},      {"10.1.0.0/", false, false},
      {"1.2.3.4/-8", true, false},    {"a_b-c.example", false, true}, {"", false, false},
      {"пример.рф", false, false},    {"ex ample.com", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(singbox::looksLikeCidr(c.text), c.cidr) << c.text;
    EXPECT_EQ(singbox::domainOk(c.text), c.domain) << c.text;
  }
}

}  // namespace
}  // namespace app
