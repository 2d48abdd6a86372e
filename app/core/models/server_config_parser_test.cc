#include "app/core/models/server_config_parser.h"

#include <gtest/gtest.h>

#include <variant>

#include "app/core/util/uuid_matchers.h"

namespace app {
namespace {

struct LinkCase {
  std::string text;
  // With an empty id; parsed records get a random one.
  std::variant<Server, std::string> expected;
};

// Good links of every scheme as they are shared in the wild, and bad ones with their message.
const LinkCase kLinks[] = {
    {"vless://b831381d-6324-4d53-ad4f-8cda48b30811@nl.example.net:443?encryption=none"
     "&flow=xtls-rprx-vision&security=reality&sni=www.microsoft.com&fp=chrome"
     "&pbk=C7WLwMsus9_1GHHoBYjfVcC3XS0qL4ifrWXE4h8bElk&sid=6ba85179e30d4fc2&type=tcp"
     "#%F0%9F%87%B3%F0%9F%87%B1%20Amsterdam",
     VlessServer{.name = "🇳🇱 Amsterdam",
                 .address = "nl.example.net",
                 .port = 443,
                 .uuid = "b831381d-6324-4d53-ad4f-8cda48b30811",
                 .flow = "xtls-rprx-vision",
                 .security = "reality",
                 .sni = "www.microsoft.com",
                 .publicKey = "C7WLwMsus9_1GHHoBYjfVcC3XS0qL4ifrWXE4h8bElk",
                 .shortId = "6ba85179e30d4fc2",
                 .fingerprint = "chrome"}},
    // Raw Cyrillic and a blank in the name, upper-case host, a path encoded twice.
    {"vless://0b7f@WS.Example.net:8080?type=ws&path=%252Fws%253Fed%253D2048&host=cdn.example.net"
     "&security=tls&sni=a&sni=b#Москва 1",
     VlessServer{.name = "Москва 1",
                 .address = "ws.example.net",
                 .port = 8080,
                 .uuid = "0b7f",
                 .network = "ws",
                 .security = "tls",
                 .sni = "b",
                 .path = "/ws?ed=2048",
                 .host = "cdn.example.net"}},
    {"vless://u%2B1@[2001:db8::10]:443?type=grpc&serviceName=my+svc&flow#",
     VlessServer{.name = "2001:db8::10:443",
                 .address = "2001:db8::10",
                 .port = 443,
                 .uuid = "u%2B1",
                 .network = "grpc",
                 .serviceName = "my svc"}},
    {"vless://u@host.example", std::string("Не указан uuid, host или port")},
    {"vless://host.example:443?security=tls", std::string("Не указан uuid, host или port")},
    {"vless://u@host.example:44x3", std::string("Некорректный порт в ссылке")},
    {"vless://u@[2001:db8::zz]:443", std::string("Некорректный IPv6-адрес")},
    {"trojan://p%40ss%3Aword@tr.example.net:443?peer=cdn.example.net&type=ws&path=%2Fws",
     TrojanServer{.name = "tr.example.net:443",
                  .address = "tr.example.net",
                  .port = 443,
                  .password = "p@ss:word",
                  .network = "ws",
                  .sni = "cdn.example.net",
                  .path = "/ws"}},
    {"trojan://pass@h.example:443?security=none&sni=s.example&peer=p.example&fp=firefox#tr%",
     TrojanServer{.name = "tr%",
                  .address = "h.example",
                  .port = 443,
                  .password = "pass",
                  .security = "none",
                  .sni = "s.example",
                  .fingerprint = "firefox"}},
    {"trojan://@h.example:443", std::string("trojan://: не указан password/host/port")},
    {"trojan://p@h.example:443?path=%25zz",
     std::string("Некорректная %-последовательность в тексте")},
    {"hysteria2://pa%20ss@hy.example.net:8443/?sni=real.example&insecure=1&obfs=salamander"
     "&obfs-password=ob&upmbps=100&down=200#Hy",
     Hysteria2Server{.name = "Hy",
                     .address = "hy.example.net",
                     .port = 8443,
                     .password = "pa ss",
                     .sni = "real.example",
                     .insecure = true,
                     .obfs = "salamander",
                     .obfsPassword = "ob",
                     .upMbps = 100,
                     .downMbps = 200}},
    {"hy2://pa%20ss@hy.example.net:8443/?sni=real.example&insecure=1&obfs=salamander"
     "&obfs-password=ob&upmbps=100&down=200#Hy",
     Hysteria2Server{.name = "Hy",
                     .address = "hy.example.net",
                     .port = 8443,
                     .password = "pa ss",
                     .sni = "real.example",
                     .insecure = true,
                     .obfs = "salamander",
                     .obfsPassword = "ob",
                     .upMbps = 100,
                     .downMbps = 200}},
    {"hy2://hy.example.net:443?insecure=true&peer=p.example&obfsPassword=op&up=100mbps",
     Hysteria2Server{.name = "hy.example.net:443",
                     .address = "hy.example.net",
                     .port = 443,
                     .sni = "p.example",
                     .insecure = true,
                     .obfsPassword = "op"}},
    {"hysteria2://pw@:443", std::string("hysteria2://: не указан host/port")},
    {"tuic://0d6d1a2c-7f57-4b9c-9a3a-2d2f5c7e9b11:tu%2Fpass@tu.example.net:443"
     "?congestion_control=cubic&alpn=h3&sni=tu.example.net&allow_insecure=1#TUIC",
     TuicServer{.name = "TUIC",
                .address = "tu.example.net",
                .port = 443,
                .uuid = "0d6d1a2c-7f57-4b9c-9a3a-2d2f5c7e9b11",
                .password = "tu/pass",
                .sni = "tu.example.net",
                .congestionControl = "cubic",
                .insecure = true}},
    {"tuic://uuid-only@tu.example.net:443?insecure=true&congestion=new_reno&alpn=h3,h2",
     TuicServer{.name = "tu.example.net:443",
                .address = "tu.example.net",
                .port = 443,
                .uuid = "uuid-only",
                .congestionControl = "new_reno",
                .alpn = "h3,h2"}},
    {"tuic://:p@h.example", std::string("tuic://: не указан uuid:password/host/port")},
    // SIP002 with Base64 user info and plugin options after "/?".
    {"ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpzM2NyM3QtcGFzcw@198.51.100.7:8388/"
     "?plugin=obfs-local%3Bobfs%3Dhttp#SS%20Node",
     ShadowsocksServer{.name = "SS Node",
                       .address = "198.51.100.7",
                       .port = 8388,
                       .method = "chacha20-ietf-poly1305",
                       .password = "s3cr3t-pass"}},
    {"ss://2022-blake3-aes-128-gcm:YctPZ6U7xPPcU+gp3u+0tx==@ss.example.net:443?plugin=x#plain",
     ShadowsocksServer{.name = "plain",
                       .address = "ss.example.net",
                       .port = 443,
                       .method = "2022-blake3-aes-128-gcm",
                       .password = "YctPZ6U7xPPcU+gp3u+0tx=="}},
    // The older all-Base64 form, URL-safe and unpadded.
    {"ss://YWVzLTI1Ni1nY206c2VjPnJldD8_QDIwMy4wLjExMy41OjgzODg",
     ShadowsocksServer{.name = "203.0.113.5:8388",
                       .address = "203.0.113.5",
                       .port = 8388,
                       .method = "aes-256-gcm",
                       .password = "sec>ret??"}},
    {"ss://YWVzLTI1Ni1nY206eHh-fj4-Pz9AMjAzLjAuMTEzLjU6ODM4OA#Старый",
     ShadowsocksServer{.name = "Старый",
                       .address = "203.0.113.5",
                       .port = 8388,
                       .method = "aes-256-gcm",
                       .password = "xx~~>>??"}},
    {"ss://YWVzLTEyOC1nY206cHdAWzIwMDE6ZGI4Ojo1XTo4Mzg4",
     ShadowsocksServer{.name = "2001:db8::5:8388",
                       .address = "2001:db8::5",
                       .port = 8388,
                       .method = "aes-128-gcm",
                       .password = "pw"}},
    {"ss://aes-128-gcm:pw@[2001:db8::6]:8388#v6", ShadowsocksServer{.name = "v6",
                                                                    .address = "2001:db8::6",
                                                                    .port = 8388,
                                                                    .method = "aes-128-gcm",
                                                                    .password = "pw"}},
    {"ss://YWVzLTEyOC1nY206dGVzdA%3D%3D@192.168.100.1:8888/?plugin=obfs-local%3Bobfs%3Dhttp"
     "#Example1",
     ShadowsocksServer{.name = "Example1",
                       .address = "192.168.100.1",
                       .port = 8888,
                       .method = "aes-128-gcm",
                       .password = "test"}},
    {"ss://YWVzLTI1Ni1nY206cHc@host.example:0", std::string("ss://: не разобраны host/port")},
    {"ss://YWVzLTI1Ni1nY206cHc@:8388", std::string("ss://: не разобраны host/port")},
    {"ss://YWVzLTI1Ni1nY206cHc@host.example", std::string("ss://: не разобраны host/port")},
    {"ss://YWVzLTI1Ni1nY206cHc", std::string("ss://: не найден символ @")},
    {"ss://anVzdHRleHQ@host.example:1", std::string("ss://: не разобраны method/password")},
    {"ss://YWVzLTI1Ni1nY206cHc@host.example:83x8", std::string("ss://: порт не является числом")},
    {"ss://YWVzLTI1Ni1nY206cHc@host.example:8388#50%zz",
     std::string("Некорректная %-последовательность в тексте")},
    {"ss://!!!!", std::string("Некорректный текст Base64")},
    {"vmess://eyJ2IjoiMiIsInBzIjoiVk0gZXNzIiwiYWRkIjoidm0uZXhhbXBsZS5uZXQiLCJwb3J0IjoiODQ0MyIsIm"
     "lkIjoiYTM0ODJlODgtNjg2YS00YTU4LTgxMjYtOTljOWRmNjRiN2JmIiwiYWlkIjoiMCIsInNjeSI6IiIsIm5ldCI6"
     "ImdycGMiLCJ0eXBlIjoibm9uZSIsImhvc3QiOiIiLCJwYXRoIjoiZ3JwYy1zdmMiLCJ0bHMiOiJ0bHMiLCJzbmkiOi"
     "J2bS5leGFtcGxlLm5ldCJ9",
     VmessServer{.name = "VM ess",
                 .address = "vm.example.net",
                 .port = 8443,
                 .uuid = "a3482e88-686a-4a58-8126-99c9df64b7bf",
                 .network = "grpc",
                 .tls = "tls",
                 .sni = "vm.example.net",
                 .path = "grpc-svc",
                 .serviceName = "grpc-svc"}},
    // A numeric port, no "aid" and no "ps", URL-safe Base64 without padding.
    {"vmess://eyJhZGQiOiIxLjIuMy40IiwicG9ydCI6NDQzLCJpZCI6InUtMiIsIm5ldCI6IndzIiwicGF0aCI6Ii92"
     "IiwiaG9zdCI6ImguZXhhbXBsZSJ9",
     VmessServer{.name = "1.2.3.4:443",
                 .address = "1.2.3.4",
                 .port = 443,
                 .uuid = "u-2",
                 .network = "ws",
                 .path = "/v",
                 .host = "h.example",
                 .serviceName = "/v"}},
    {"vmess://eyJhZGQiOiJoIiwicG9ydCI6ImFiYyJ9", std::string("vmess://: не разобраны add/port")},
    {"vmess://WzEsMl0=", std::string("vmess://: ожидается JSON-объект")},
    {"vmess://bm90IGpzb24=", std::string("vmess://: некорректный JSON")},
    // Numbers beyond the range of a double, in the name and in the port.
    {"vmess://eyJhZGQiOiJoIiwicG9ydCI6NDQzLCJwcyI6MWU5OTl9",
     std::string("vmess://: некорректный JSON")},
    {"vmess://eyJhZGQiOiJoIiwicG9ydCI6MWU5OTl9", std::string("vmess://: некорректный JSON")},
    // Bytes that are not UTF-8 anywhere in a link, kept as written or decoded.
    {"vless://\xff@h.example:1", std::string("Некорректный текст UTF-8")},
    {"vmess://eyJhZGQiOiJoIiwicG9ydCI6NDQzLCJwcyI6Iv8ifQ==",
     std::string("Некорректный текст UTF-8")},
    {"vless://u@h\xc3.example:1", std::string("Некорректный текст UTF-8")},
    {"trojan://p@h.example:1?sni=\xed\xa0\x80", std::string("Некорректный текст UTF-8")},
    {"tuic://u:p@h.example:1#\xf8", std::string("Некорректный текст UTF-8")},
    {"hy2://p\xc0\xaf@h.example:1", std::string("Некорректный текст UTF-8")},
    {"ss://aes-128-gcm:p\xff@h.example:1", std::string("Некорректный текст UTF-8")},
    {"vless://u@h.example:1#%FF", std::string("Некорректный текст UTF-8")},
    // Schemes are case-sensitive: this goes to the WireGuard reader.
    {"VLESS://u@h.example:443",
     std::string("В .conf отсутствует PrivateKey / PublicKey / Endpoint")},
    {"  \n trojan://p@h.example:443 \r\n",
     TrojanServer{.name = "h.example:443", .address = "h.example", .port = 443, .password = "p"}},
};

using testing::isUuidV4;

TEST(ParseServerConfig, ReadsLinksOfEveryScheme) {
  for (const auto& c : kLinks) {
    SCOPED_TRACE(c.text);
    try {
      const Server server = parseServerConfig(c.text);
      ASSERT_TRUE(std::holds_alternative<Server>(c.expected))
          << "expected " << std::get<std::string>(c.expected);
      EXPECT_TRUE(isUuidV4(server.id())) << server.id();
      EXPECT_EQ(server.copyWith(""), std::get<Server>(c.expected));
    } catch (const ServerConfigFormatError& e) {
      ASSERT_TRUE(std::holds_alternative<std::string>(c.expected)) << "failed with " << e.what();
      EXPECT_EQ(e.what(), std::get<std::string>(c.expected));
    }
  }
}

TEST(ParseServerConfig, GivesEveryRecordAFreshId) {
  const std::string link = "trojan://p@h.example:443";
  EXPECT_NE(parseServerConfig(link).id(), parseServerConfig(link).id());
}

TEST(ParseServerConfig, OverrideNameReplacesTheParsedName) {
  EXPECT_EQ(parseServerConfig("vless://u@h.example:443#Old", "Мой сервер").name(), "Мой сервер");
  EXPECT_EQ(parseServerConfig("tuic://u:p@h.example:443#Old", "").name(), "");
}

TEST(SchemeParsers, RefuseTextOfAnotherScheme) {
  const std::string foreign = "trojan://p@h.example:443";
  const struct {
    Server (*parse)(std::string_view);
    const char* message;
  } cases[] = {
      {parseVlessUri, "Ожидается vless://… URI"},
      {parseShadowsocksUri, "Ожидается ss://… URI"},
      {parseVmessUri, "Ожидается vmess://… URI"},
      {parseHysteria2Uri, "Ожидается hysteria2://… URI"},
      {parseTuicUri, "Ожидается tuic://… URI"},
      {parseTrojanUri, "Ожидается trojan://… URI"},
  };
  for (const auto& c : cases) {
    try {
      c.parse(c.parse == parseTrojanUri ? "vless://u@h.example:443" : foreign);
      ADD_FAILURE() << c.message;
    } catch (const ServerConfigFormatError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace app
