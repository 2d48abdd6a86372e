/*
 * Builds payloads and reads the resulting JSON back, so the tests judge the document and not the
 * builder's input. One test covers how selection, own servers and subnets decide the home LAN's
 * route, the other the values that go beside the document.
 */
#include "app/core/vpn/start_payload.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace app {
namespace {

namespace json = boost::json;

Server vless(std::string id) {
  return VlessServer{.id = std::move(id),
                     .name = "v",
                     .address = "v.example.net",
                     .port = 443,
                     .uuid = "b831381d-6324-4d53-ad4f-8cda48b30811"};
}

// The type matters here: selecting this server is what raises the MTU to 1420.
Server wireGuard(std::string id) {
  return WireGuardServer{.id = std::move(id),
                         .name = "w",
                         .address = "w.example.net",
                         .port = 51820,
                         .privateKey = "k",
                         .peerPublicKey = "p"};
}

// The parts of a payload that the home LAN and the selection decide.
struct Outcome {
  std::string homeLan;
  // The home LAN rule's outbound, or empty without one.
  std::string homeOutbound;
  // The outbound for traffic that no rule matches.
  std::string final;
  std::int64_t mtu;
};

// Looks for the rule whose only range is the home LAN's and takes its outbound. With no such rule
// the outbound stays empty; a missing route, inbound or MTU throws and fails the test.
Outcome outcomeOf(const StartPayload& payload) {
  json::value doc = json::parse(payload.config);
  std::string homeOutbound;
  for (const auto& rule : doc.at("route").at("rules").as_array()) {
    const auto* cidr = rule.as_object().if_contains("ip_cidr");
    if (cidr && cidr->as_array().size() == 1 && cidr->at(0) == "192.168.1.0/24") {
      homeOutbound = rule.at("outbound").as_string();
    }
  }
  return {payload.homeLanSubnet, homeOutbound, std::string(doc.at("route").at("final").as_string()),
          doc.at("inbounds").at(0).at("mtu").as_int64()};
}

// A server id shows up in the document as an outbound with "srv-" before it. In the first case no
// home route is set, but the selected "home" is an own server, so it carries both the LAN and the
// rest, at 1420. In the second the LAN goes to srv-home and the rest to srv-exit, whose type gives
// 1280.
TEST(BuildStartPayload, WorksTheHomeLanIntoTheDocument) {
  const std::vector<Server> servers = {vless("exit"), wireGuard("home")};
  // "exit" has a subnet as well, so the case where it is no own server shows that the subnet alone
  // does not make a home server.
  const std::map<std::string, std::string> lans = {{"home", "192.168.1.0/24"},
                                                   {"exit", "10.9.0.0/24"}};
  struct Case {
    const char* what;
    std::optional<std::string> selected;
    bool direct;
    OwnServerRoutes own;
    Outcome expected;
  } cases[] = {
      {"the selected own server is the home server",
       "home",
       false,
       {std::nullopt, lans, {"home"}},
       {"192.168.1.0/24", "srv-home", "srv-home", 1420}},
      {"a home route beside another selection",
       "exit",
       false,
       {"home", lans, {"home"}},
       {"192.168.1.0/24", "srv-home", "srv-exit", 1280}},
      {"only the home LAN is tunnelled",
       std::nullopt,
       false,
       {"home", lans, {}},
       {"192.168.1.0/24", "srv-home", "direct", 1280}},
      {"a direct selection keeps the home LAN",
       std::nullopt,
       true,
       {"home", lans, {}},
       {"192.168.1.0/24", "srv-home", "direct", 1280}},
      {"a selection that is not an own server",
       "exit",
       false,
       {std::nullopt, lans, {"home"}},
       {"", "", "srv-exit", 1280}},
      {"a home server that is not listed",
       "exit",
       false,
       {"gone", {{"gone", "192.168.1.0/24"}}, {}},
       {"", "", "srv-exit", 1280}},
      {"a home server without a subnet",
       "exit",
       false,
       {"home", {{"home", ""}}, {}},
       {"", "", "srv-exit", 1280}},
  };
  for (const auto& c : cases) {
    SingBoxConfigInput input{.servers = servers, .selectedServerId = c.selected};
    Outcome got = outcomeOf(buildStartPayload(input, c.direct, c.own));
    // Compared field by field, so that a failure names the value that differs.
    EXPECT_EQ(got.homeLan, c.expected.homeLan) << c.what;
    EXPECT_EQ(got.homeOutbound, c.expected.homeOutbound) << c.what;
    EXPECT_EQ(got.final, c.expected.final) << c.what;
    EXPECT_EQ(got.mtu, c.expected.mtu) << c.what;
  }
}

// Only the adguardDns mode brings DNS servers; the other two must leave the list empty, while the
// engine name and the empty probe stay the same.
TEST(BuildStartPayload, CarriesTheDaemonsValues) {
  for (AdBlockMode mode : {AdBlockMode::off, AdBlockMode::adguardDns, AdBlockMode::geosite}) {
    StartPayload payload =
        buildStartPayload({.servers = {vless("exit")}, .adBlockMode = mode}, false, {});
    std::vector<std::string> dns;
    if (mode == AdBlockMode::adguardDns) dns = {"94.140.14.14", "94.140.15.15"};
    EXPECT_EQ(payload.dnsServers, dns);
    EXPECT_EQ(payload.engine, "singbox");
    EXPECT_EQ(payload.homeLanProbe, "");
  }
}

}  // namespace
}  // namespace app
