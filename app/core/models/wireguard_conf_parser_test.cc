/*
 * Runs the parser on small configuration texts and checks either the server it builds or the
 * message of the error it throws. The helper conf() supplies both required keys and leaves the
 * endpoint to the test, while parsed() takes out the random id so that results can be compared as
 * a whole. The last test also goes through parseServerConfig, to show that the general entry point
 * reaches the same result.
 */
#include "app/core/models/wireguard_conf_parser.h"

#include <gtest/gtest.h>

#include "app/core/models/server_config_parser.h"

namespace app {
namespace {

// Real keys made with wg genkey / wg pubkey and wg genpsk.
constexpr const char* kPrivateKey = "gNQtZHHR3UDvJrypNDOt++tEicSK58QKPlXS9DFvQEH=";
constexpr const char* kPeerKey = "C7WLwMsus9/1GHHoBYjfVcC3XS0qL4ifrWXE4h8bElk=";
// Differs from the first peer key, so a test can tell which of two peer sections won.
constexpr const char* kOtherPeerKey = "A58TEOTIcJkx20/mZbuEbIWePlE3LyByLWdSUamwHgI=";
constexpr const char* kConfPresharedKey = "Ut/XlZoTuJ1XCtf5eYNNMSKWWrMiRZC5c38AVxtMr6I=";

// Each argument lands at the end of its own section. The interface lines must end with a newline,
// or the "[Peer]" header would be joined to the last of them and not be seen as a header.
std::string conf(const std::string& interface, const std::string& peer) {
  return "[Interface]\nPrivateKey = " + std::string(kPrivateKey) + "\n" + interface +
         "[Peer]\nPublicKey = " + kPeerKey + "\n" + peer;
}

WireGuardServer parsed(const std::string& text) {
  WireGuardServer server = parseWireGuardConf(text);
  server.id.clear();
  return server;
}

// One text with the variations a real file may have: a byte order mark, CRLF line ends, a
// lowercase key, an equals sign without spaces, comments, and a ListenPort that is read but has no
// place in the result.
TEST(ParseWireGuardConf, ReadsAFileAsExported) {
  const std::string text = std::string("\xEF\xBB\xBF# exported by a router\r\n") +
                           "[Interface]\r\n"
                           "privatekey = " +
                           kPrivateKey +
                           "\r\n"
                           "Address = 10.8.0.2/32, fd00::2/128\r\n"
                           "DNS = 1.1.1.1,8.8.8.8\r\n"
                           "ListenPort = 51820\r\n"
                           "MTU = 1420\r\n"
                           "\r\n"
                           "[Peer]\r\n"
                           "# the server\r\n"
                           "PublicKey=" +
                           kPeerKey +
                           "\r\n"
                           "PresharedKey = " +
                           kConfPresharedKey +
                           "\r\n"
                           "AllowedIPs = 0.0.0.0/0\r\n"
                           "Endpoint = vpn.example.net:51820\r\n"
                           "PersistentKeepalive = 25\r\n";
  // The id is left out to match the one cleared by parsed(), and the name equals the host because
  // no override is given. The extra parentheses keep the macro from splitting the braced list at
  // its commas.
  EXPECT_EQ(parsed(text), (WireGuardServer{.name = "vpn.example.net",
                                           .address = "vpn.example.net",
                                           .port = 51820,
                                           .privateKey = kPrivateKey,
                                           .peerPublicKey = kPeerKey,
                                           .preSharedKey = kConfPresharedKey,
                                           .localAddresses = {"10.8.0.2/32", "fd00::2/128"},
                                           .allowedIps = {"0.0.0.0/0"},
                                           .dns = {"1.1.1.1", "8.8.8.8"},
                                           .mtu = 1420,
                                           .persistentKeepalive = 25}));
}

TEST(ParseWireGuardConf, FallsBackForMissingOrEmptyLists) {
  // Each value is empty in its own way: Address has no text, DNS has only a comma, MTU is no
  // number and PresharedKey is blank. AllowedIPs and PersistentKeepalive are not written at all.
  const auto server = parsed(
      conf("Address =\nDNS = ,\nMTU = auto\n", "Endpoint = 203.0.113.9:51820\nPresharedKey =  \n"));
  EXPECT_EQ(server.localAddresses, (std::vector<std::string>{"10.0.0.2/32"}));
  EXPECT_EQ(server.allowedIps, (std::vector<std::string>{"0.0.0.0/0", "::/0"}));
  EXPECT_TRUE(server.dns.empty());
  EXPECT_EQ(server.mtu, std::nullopt);
  EXPECT_EQ(server.persistentKeepalive, std::nullopt);
  EXPECT_EQ(server.preSharedKey, std::nullopt);
}

// The second section replaces the public key and the endpoint but names no preshared key, so the
// one from the first section stays.
TEST(ParseWireGuardConf, SeveralPeersFeedOnePeerWithTheLastValues) {
  const std::string text = conf("", "PresharedKey = " + std::string(kConfPresharedKey) +
                                        "\nEndpoint = first.example:1\n"
                                        "[Peer]\nPublicKey = " +
                                        kOtherPeerKey + "\nEndpoint = second.example:2\n");
  const auto server = parsed(text);
  EXPECT_EQ(server.preSharedKey, kConfPresharedKey);
  EXPECT_EQ(server.peerPublicKey, kOtherPeerKey);
  EXPECT_EQ(server.address, "second.example");
  EXPECT_EQ(server.port, 2);
}

// The first endpoint stands before any section header and the second under an unknown one; neither
// may reach the peer.
TEST(ParseWireGuardConf, IgnoresKeysOutsideInterfaceAndPeer) {
  const std::string text = "Endpoint = stray.example:9\n[Other]\nEndpoint = other.example:9\n" +
                           conf("", "Endpoint = right.example:51820\n");
  EXPECT_EQ(parsed(text).address, "right.example");
}

// Covers IPv6 with and without brackets, where only the last colon starts the port, and a port
// with spaces around it.
TEST(ParseWireGuardConf, EndpointTakesHostAndPort) {
  const struct {
    const char* endpoint;
    const char* address;
    std::int64_t port;
  } cases[] = {
      {"[2001:db8::1]:51820", "2001:db8::1", 51820},
      {"2001:db8::1:51820", "2001:db8::1", 51820},
      {"vpn.example.net: 443 ", "vpn.example.net", 443},
  };
  for (const auto& c : cases) {
    const auto server = parsed(conf("", std::string("Endpoint = ") + c.endpoint + "\n"));
    EXPECT_EQ(server.address, c.address);
    // The name is taken from the cleaned address, so it has no brackets either.
    EXPECT_EQ(server.name, c.address);
    EXPECT_EQ(server.port, c.port);
  }
}

// The checks run in a fixed order: UTF-8, then the three required keys, then the colon, then the
// port. Each text fails at one of them and must give its message. The trailing "# home" is part of
// the value, since only whole lines are comments, and makes the port "51820 # home", which is no
// number. The last text has all its keys and fails only for the cut-off UTF-8 sequence after the
// private key.
TEST(ParseWireGuardConf, RefusesIncompleteFiles) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {conf("", ""), "В .conf отсутствует PrivateKey / PublicKey / Endpoint"},
      {"[Peer]\nPublicKey = k\nEndpoint = h:1\n",
       "В .conf отсутствует PrivateKey / PublicKey / Endpoint"},
      {"[Interface]\nPrivateKey = k\n[Peer]\nEndpoint = h:1\n",
       "В .conf отсутствует PrivateKey / PublicKey / Endpoint"},
      {"", "В .conf отсутствует PrivateKey / PublicKey / Endpoint"},
      {conf("", "Endpoint = vpn.example.net\n"), "Endpoint должен быть host:port"},
      {conf("", "Endpoint =\n"), "Endpoint должен быть host:port"},
      {conf("", "Endpoint = vpn.example.net:51820 # home\n"), "Порт в Endpoint не является числом"},
      {conf("", "Endpoint = vpn.example.net:\n"), "Порт в Endpoint не является числом"},
      {conf("", "Endpoint = vpn\xff.example.net:51820\n"), "Некорректный текст UTF-8"},
      {"[Interface]\nPrivateKey = k\xc3\n[Peer]\nPublicKey = p\nEndpoint = h:1\n",
       "Некорректный текст UTF-8"},
  };
  for (const auto& c : cases) {
    try {
      parseWireGuardConf(c.text);
      // Reached only when nothing was thrown. An exception of another type is not caught here.
      ADD_FAILURE() << c.text;
    } catch (const ServerConfigFormatError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
}

TEST(ParseWireGuardConf, NamedByOverrideThroughEveryEntryPoint) {
  const std::string text = conf("", "Endpoint = vpn.example.net:51820\n");
  EXPECT_EQ(parseWireGuardConf(text, "Дом").name, "Дом");
  const Server server = parseServerConfig(text, "Дача");
  // Must be an assertion that ends the test, because the pointer is dereferenced below.
  ASSERT_NE(server.as<WireGuardServer>(), nullptr);
  EXPECT_EQ(server.name(), "Дача");
  EXPECT_EQ(server.as<WireGuardServer>()->privateKey, kPrivateKey);
}

}  // namespace
}  // namespace app
