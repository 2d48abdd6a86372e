/*
 * Covers the text searches on small configurations and the generated sing-box configuration as
 * exact text. Because the functions search rather than parse, the inputs vary spacing, key order
 * and nesting, which is where a change is most likely to show.
 */
#include "xray_mode_config.h"

#include <gtest/gtest.h>

namespace {

TEST(ExtractServerIpsTest, KeysPortsAndInvalidAddresses) {
  const std::string config = R"({
    "a": {"endpoint": "198.51.100.7:443"},
    "b": {"address": "198.51.100.8:443"},
    "c": {"address":"203.0.113.5"},
    "d": {"endpoint":"203.0.113.5:8443"},
    "e": {"address": "example.com"},
    "f": {"address": "256.1.1.1"}, "g": {"address": "1.2.3"}, "h": {"address": "1.2.3.4.5"},
    "i": {"address": "1..2.3"}, "j": {"address": "01.002.3.4x"},
    "k": {"address": "010.1.1.1"}, "l": {"endpoint": "[2001:db8::1]:443"}
  })";
  EXPECT_EQ(extractServerIps(config),
            (std::vector<std::string>{"198.51.100.7", "203.0.113.5", "010.1.1.1"}));
}

TEST(DefaultProtocolTest, DefaultServersOutboundWins) {
  // The wanted outbound is second and has nested braces before its tag, so neither the first
  // protocol nor the nearest brace gives the right answer.
  const std::string config = R"({"_meta_default_server": "abc", "outbounds": [
    {"tag": "srv-first", "protocol": "shadowsocks", "settings": {"x": {}}},
    {"settings": {"servers": [{}]}, "tag": "srv-abc", "protocol": "trojan"}]})";
  EXPECT_EQ(defaultProtocol(config), "trojan");
}

TEST(DefaultProtocolTest, FallsBackToTheFirstOutbound) {
  // No outbound is tagged "srv-gone", so the first one after "outbounds" is used.
  EXPECT_EQ(defaultProtocol(R"({"_meta_default_server": "gone", "outbounds": [
    {"tag": "srv-x", "protocol": "vless"}]})"),
            "vless");
  // An inbound's protocol does not count when there are no outbounds.
  EXPECT_EQ(defaultProtocol(R"({"inbounds": [{"protocol": "socks"}]})"), "");
}

TEST(JsonEscapeTest, OnlyBackslashAndQuote) {
  // The tab stays a raw tab.
  EXPECT_EQ(jsonEscape("a\"b\\c\td"), "a\\\"b\\\\c\td");
}

TEST(BuildSingBoxConfigTest, GoldenText) {
  // The comparison includes spaces and the final newline. Quotes in a DNS server and in a program
  // name show that both are escaped, and the rules appear in the order in which sing-box tries
  // them.
  const std::string expected = R"({
  "log": { "level": "warn", "timestamp": true },
  "dns": {
    "servers": [
      { "type": "udp", "tag": "adblock-dns0", "server": "94.140.14.14", "detour": "proxy" },
      { "type": "udp", "tag": "adblock-dns1", "server": "a\"b", "detour": "proxy" }
    ]
  },
  "inbounds": [
    {
      "type": "tun",
      "tag": "tun-in",
      "interface_name": "skelvan0",
      "address": ["172.19.0.1/30"],
      "mtu": 1500,
      "auto_route": true,
      "route_exclude_address": ["10.0.0.0/8", "192.168.0.0/16", "169.254.0.0/16", "224.0.0.0/4", "255.255.255.255/32", "198.51.100.7/32"],
      "strict_route": false,
      "stack": "system"
    }
  ],
  "outbounds": [
    {
      "type": "socks",
      "tag": "proxy",
      "server": "127.0.0.1",
      "server_port": 1080,
      "version": "5"
    },
    { "type": "direct", "tag": "direct" }
  ],
  "route": {
    "auto_detect_interface": true,
    "rules": [
      { "action": "hijack-dns", "port": 53 },
      { "network": "udp", "port": 443, "action": "reject" },
      { "process_name": ["xray", "sing-box", "orvandelconnect-helper"], "outbound": "direct" },
      { "process_name": ["firefox", "tele\"gram"], "outbound": "direct" }
    ],
    "final": "proxy"
  }
}
)";
  EXPECT_EQ(buildSingBoxConfig(1080, {"94.140.14.14", "a\"b"}, "exclude", {"firefox", "tele\"gram"},
                               {"198.51.100.7"}, true),
            expected);
}

TEST(BuildSingBoxConfigTest, DefaultsAndSplitModes) {
  // With mode "none" the program list is ignored, so "firefox" must not appear although it was
  // passed.
  const std::string plain = buildSingBoxConfig(1080, {}, "none", {"firefox"}, {}, false);
  EXPECT_NE(
      plain.find(
          R"({ "type": "udp", "tag": "remote-dns", "server": "1.1.1.1", "detour": "proxy" })"),
      std::string::npos);
  EXPECT_EQ(plain.find("firefox"), std::string::npos);
  EXPECT_EQ(plain.find("reject"), std::string::npos);
  EXPECT_NE(plain.find(R"("final": "proxy")"), std::string::npos);
  // An empty list still turns the final outbound to direct.
  const std::string include = buildSingBoxConfig(1080, {}, "include", {}, {}, false);
  EXPECT_NE(include.find(R"("final": "direct")"), std::string::npos);
  // Comparing with npos and expecting false means that the rule must be present.
  EXPECT_EQ(buildSingBoxConfig(1080, {}, "include", {"a"}, {}, false)
                    .find(R"({ "process_name": ["a"], "outbound": "proxy" })") == std::string::npos,
            false);
}

}  // namespace
