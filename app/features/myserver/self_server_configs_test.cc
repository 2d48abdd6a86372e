// The engines' server configurations, the share link and the device files, read back through
// the app's own link and WireGuard parsers.
#include "app/features/myserver/self_server_configs.h"

#include <gtest/gtest.h>

#include "app/core/models/server_config_parser.h"
#include "app/core/models/wireguard_conf_parser.h"

namespace app {
namespace {

// The public key holds "+", "/" and "=" on purpose, so that the link test sees percent-encoding at
// work. The name and allowLan keep their defaults, and both tests of this server rely on that: the
// link ends in the default name, and the configuration has no routing rules.
const SelfServerParams kProxy{.uuid = "5b2c1f0e-8f2a-4c1d-9e3b-7a6d5c4b3a21",
                              .privateKey = "priv-key",
                              .publicKey = "pub+key/=",
                              .shortId = "0123456789abcdef",
                              .port = 8443,
                              .decoy = "d.example",
                              .lanSubnet = "192.168.1.0/24"};

TEST(SelfServerConfigsTest, XrayConfigurationIsTheServerOfTheParameters) {
  // The whole text is compared, so the order of the keys and the indentation count as well. With
  // allowLan at its default the "rules" list stays empty and nothing is routed to "block".
  EXPECT_EQ(buildSelfServerXrayConfig(kProxy), R"({
  "log": {
    "loglevel": "warning"
  },
  "inbounds": [
    {
      "tag": "vless-in",
      "listen": "0.0.0.0",
      "port": 8443,
      "protocol": "vless",
      "settings": {
        "clients": [
          {
            "id": "5b2c1f0e-8f2a-4c1d-9e3b-7a6d5c4b3a21",
            "flow": "xtls-rprx-vision"
          }
        ],
        "decryption": "none"
      },
      "streamSettings": {
        "network": "tcp",
        "security": "reality",
        "realitySettings": {
          "show": false,
          "dest": "d.example:443",
          "xver": 0,
          "serverNames": [
            "d.example"
          ],
          "privateKey": "priv-key",
          "shortIds": [
            "0123456789abcdef"
          ]
        },
        "sockopt": {
          "tcpMaxSeg": 1240
        }
      }
    }
  ],
  "outbounds": [
    {
      "tag": "direct",
      "protocol": "freedom"
    },
    {
      "tag": "block",
      "protocol": "blackhole"
    }
  ],
  "routing": {
    "domainStrategy": "AsIs",
    "rules": []
  }
})");
  // Closing the LAN adds one rule that sends private addresses to the "block" outbound, the
  // blackhole. Only fragments are compared from here on, as the rest was checked above.
  SelfServerParams closed = kProxy;
  closed.allowLan = false;
  closed.shortId = "";
  const std::string text = buildSelfServerXrayConfig(closed);
  EXPECT_NE(text.find(R"("rules": [
      {
        "type": "field",
        "ip": [
          "geoip:private"
        ],
        "outboundTag": "block"
      }
    ])"),
            std::string::npos);
  // An empty short id is still listed, as one empty string, rather than leaving the list empty.
  // The link for such parameters drops its sid instead, which the next test checks.
  EXPECT_NE(text.find(R"("shortIds": [
            ""
          ])"),
            std::string::npos);
}

TEST(SelfServerConfigsTest, ShareLinkEncodesAndReadsBack) {
  const std::string link = buildSelfServerVlessLink(kProxy, "203.0.113.7");
  // The key "pub+key/=" must come out as "pub%2Bkey%2F%3D" and the slash of the subnet as "%2F".
  // In the fragment the default name is escaped byte by byte as UTF-8, with "%20" for its space.
  EXPECT_EQ(link,
            "vless://5b2c1f0e-8f2a-4c1d-9e3b-7a6d5c4b3a21@203.0.113.7:8443?type=tcp&security="
            "reality&encryption=none&flow=xtls-rprx-vision&pbk=pub%2Bkey%2F%3D&fp=chrome&sni=d."
            "example&sid=0123456789abcdef&lan=192.168.1.0%2F24"
            "#%D0%9C%D0%BE%D0%B9%20%D1%81%D0%B5%D1%80%D0%B2%D0%B5%D1%80");
  // Reading the link back with the app's own parser shows that the escapes decode to the original
  // values, the key and the name above all.
  const Server server = parseServerConfig(link);
  const auto* vless = server.as<VlessServer>();
  // This has to be an ASSERT, since the checks after it dereference the pointer.
  ASSERT_NE(vless, nullptr);
  EXPECT_EQ(vless->address, "203.0.113.7");
  EXPECT_EQ(vless->port, 8443);
  EXPECT_EQ(vless->uuid, kProxy.uuid);
  EXPECT_EQ(vless->flow, "xtls-rprx-vision");
  EXPECT_EQ(vless->security, "reality");
  EXPECT_EQ(vless->publicKey, kProxy.publicKey);
  EXPECT_EQ(vless->shortId, kProxy.shortId);
  EXPECT_EQ(vless->sni, "d.example");
  EXPECT_EQ(vless->name, "Мой сервер");

  // Each case checks only the two ends of the link. A bare IPv6 host gains brackets, while one
  // that already has them does not get a second pair. A given name replaces the default, and an
  // empty one counts as not given.
  struct Case {
    std::string host;
    std::optional<std::string> name;
    std::string shortId;
    std::string expectedStart;
    std::string expectedEnd;
  } cases[] = {
      {"2001:db8::1", std::nullopt, "",
       "vless://5b2c1f0e-8f2a-4c1d-9e3b-7a6d5c4b3a21@[2001:db8::1]:8443?",
       "sni=d.example&lan=192.168.1.0%2F24#%D0%9C%D0%BE%D0%B9%20%D1%81%D0%B5%D1%80%D0%B2%D0%B5%D1%"
       "80"},
      {"[2001:db8::1]", std::string("Home (1)"), "ab",
       "vless://5b2c1f0e-8f2a-4c1d-9e3b-7a6d5c4b3a21@[2001:db8::1]:8443?", "#Home%20(1)"},
      {"h.example", std::string(""), "ab",
       "vless://5b2c1f0e-8f2a-4c1d-9e3b-7a6d5c4b3a21@h.example:",
       "#%D0%9C%D0%BE%D0%B9%20%D1%81%D0%B5%D1%80%D0%B2%D0%B5%D1%80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    SelfServerParams params = kProxy;
    params.shortId = c.shortId;
    const std::string text = buildSelfServerVlessLink(params, c.host, c.name);
    EXPECT_TRUE(text.starts_with(c.expectedStart)) << text;
    EXPECT_TRUE(text.ends_with(c.expectedEnd)) << text;
    // Comparing the two conditions covers both directions: sid is present with a short id and
    // absent without one.
    EXPECT_EQ(text.find("sid=") != std::string::npos, !c.shortId.empty());
  }
}

const SelfServerWgParams kWg{
    .privateKey = "c2UcjgRrGMAvbKCgrTKlf5B8JIOgWDH3wEGcJQqfqup=",
    .publicKey = "c2VydmVyLXB1YmxpYy1rZXktMzItYnl0ZXMtbG9uZyE=",
    .port = 51821,
    .lanSubnet = "192.168.1.0/24",
    .peers = {{.name = "phone",
               .publicKey = "cGhvbmUtcHVibGljLWtleS0zMi1ieXRlcy1sb25nISE=",
               .privateKey = "cGrcmgZpjJVpmjT3KV4uTMgqPfNcXnh2VUKpxI3aYgU=",
               .address = "10.66.0.2",
               .presharedKey = "cHJlc2hhcmVkLWtleS0zMi1ieXRlcy1sb25nLWxvbmc="},
              {.name = "laptop",
               .publicKey = "bGFwdG9wLXB1YmxpYy1rZXktMzItYnl0ZXMtbG9uZyE=",
               .privateKey = "bGOfiE6dNVBfyYNclKFil8M2BMDkQKQ0iFHlXZojbao=",
               .address = "10.66.0.3",
               .fullTunnel = true},
              {.name = "unfinished", .publicKey = "", .address = "10.66.0.4"}}};

TEST(SelfServerConfigsTest, WireGuardServerConfigurationHasOnePeerPerCompleteDevice) {
  // Three devices go in and two peers come out, because the one without a public key is skipped.
  // The laptop's entry has no "pre_shared_key" at all instead of an empty one. Each peer is
  // allowed just its own /32, since WireGuard picks the peer for a packet by these ranges and they
  // must not overlap.
  EXPECT_EQ(buildSelfServerWgConfig(kWg), R"({
  "log": {
    "level": "warn",
    "timestamp": true
  },
  "endpoints": [
    {
      "type": "wireguard",
      "tag": "wg-in",
      "system": true,
      "name": "SkelConnectWg",
      "mtu": 1420,
      "address": [
        "10.66.0.1/24"
      ],
      "listen_port": 51821,
      "private_key": "c2UcjgRrGMAvbKCgrTKlf5B8JIOgWDH3wEGcJQqfqup=",
      "peers": [
        {
          "public_key": "cGhvbmUtcHVibGljLWtleS0zMi1ieXRlcy1sb25nISE=",
          "pre_shared_key": "cHJlc2hhcmVkLWtleS0zMi1ieXRlcy1sb25nLWxvbmc=",
          "allowed_ips": [
            "10.66.0.2/32"
          ],
          "persistent_keepalive_interval": 25
        },
        {
          "public_key": "bGFwdG9wLXB1YmxpYy1rZXktMzItYnl0ZXMtbG9uZyE=",
          "allowed_ips": [
            "10.66.0.3/32"
          ],
          "persistent_keepalive_interval": 25
        }
      ]
    }
  ],
  "outbounds": [
    {
      "type": "direct",
      "tag": "direct"
    }
  ],
  "route": {
    "final": "direct"
  }
})");
}

TEST(SelfServerConfigsTest, DeviceFilesReadBackThroughTheWireGuardReader) {
  // The phone does not use the full tunnel, so its AllowedIPs name only the home LAN and the
  // tunnel's own subnet; its other traffic stays outside.
  const std::string phone = buildWgPeerConf(kWg, kWg.peers[0], "203.0.113.7");
  EXPECT_EQ(phone,
            "# Orvandel Connect — Мой сервер → phone\n"
            "# lan=192.168.1.0/24\n"
            "[Interface]\n"
            "PrivateKey = cGrcmgZpjJVpmjT3KV4uTMgqPfNcXnh2VUKpxI3aYgU=\n"
            "Address = 10.66.0.2/32\n"
            "MTU = 1420\n"
            "\n"
            "[Peer]\n"
            "PublicKey = c2VydmVyLXB1YmxpYy1rZXktMzItYnl0ZXMtbG9uZyE=\n"
            "PresharedKey = cHJlc2hhcmVkLWtleS0zMi1ieXRlcy1sb25nLWxvbmc=\n"
            "Endpoint = 203.0.113.7:51821\n"
            "AllowedIPs = 192.168.1.0/24, 10.66.0.0/24\n"
            "PersistentKeepalive = 25\n");
  const WireGuardServer read = parseWireGuardConf(phone);
  EXPECT_EQ(read.address, "203.0.113.7");
  EXPECT_EQ(read.port, 51821);
  EXPECT_EQ(read.privateKey, kWg.peers[0].privateKey);
  EXPECT_EQ(read.peerPublicKey, kWg.publicKey);
  EXPECT_EQ(read.preSharedKey, kWg.peers[0].presharedKey);
  EXPECT_EQ(read.localAddresses, std::vector<std::string>{"10.66.0.2/32"});
  EXPECT_EQ(read.allowedIps, (std::vector<std::string>{"192.168.1.0/24", "10.66.0.0/24"}));
  EXPECT_EQ(read.mtu, 1420);
  // The LAN comes from the comment line, not from AllowedIPs, where it could not be told from the
  // tunnel's subnet.
  EXPECT_EQ(lanSubnetFromWgConf(phone), "192.168.1.0/24");

  // Without a LAN the comment line is still written, with nothing after "lan=", and the reader
  // must report that as no LAN rather than as an empty string.
  SelfServerWgParams noLan = kWg;
  noLan.lanSubnet = "";
  const std::string laptop = buildWgPeerConf(noLan, kWg.peers[1], "2001:db8::1");
  EXPECT_NE(laptop.find("# lan=\n"), std::string::npos);
  EXPECT_EQ(laptop.find("PresharedKey"), std::string::npos);
  EXPECT_NE(laptop.find("Endpoint = [2001:db8::1]:51821\n"), std::string::npos);
  EXPECT_NE(laptop.find("AllowedIPs = 0.0.0.0/0\n"), std::string::npos);
  EXPECT_EQ(lanSubnetFromWgConf(laptop), std::nullopt);
  // With neither a full tunnel nor a LAN, only the tunnel's subnet is left, without a stray comma
  // before it.
  WgPeer lanInName = kWg.peers[0];
  lanInName.fullTunnel = false;
  EXPECT_NE(buildWgPeerConf(noLan, lanInName, "h").find("AllowedIPs = 10.66.0.0/24\n"),
            std::string::npos);
  lanInName.name = "x lan=10.9.9.0/24";
  EXPECT_EQ(lanSubnetFromWgConf(buildWgPeerConf(kWg, lanInName, "h")), "10.9.9.0/24");
}

}  // namespace
}  // namespace app
