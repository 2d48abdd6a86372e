// The UPnP client against a router stand-in on loopback: its SSDP answers over a real UDP
// socket, its description and SOAP control over real HTTP.
#include "app/features/myserver/upnp_client.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/support/loopback_http_server.h"
#include "ui/loop/future.h"

namespace app {
namespace {

using platform::net::NetworkInterface;
using test_support::CannedReply;
using test_support::ReceivedRequest;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

constexpr const char* kWanIp = "urn:schemas-upnp-org:service:WANIPConnection:1";
constexpr const char* kWanPpp = "urn:schemas-upnp-org:service:WANPPPConnection:1";

std::string service(const std::string& type, const std::string& control) {
  return "<service><serviceType>" + type + "</serviceType><controlURL>" + control +
         "</controlURL></service>";
}

// Puts the services one device deeper than the root device and under a default namespace, so
// describe() has to search nested levels and match names without a prefix.
std::string description(const std::string& services) {
  return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
         "<deviceList><device><serviceList>" +
         services + "</serviceList></device></deviceList></device></root>";
}

// A router: its description at "/desc.xml", SOAP at the control points, answering as set.
class RouterStandIn {
 public:
  RouterStandIn() {
    server.setHandler([this](const ReceivedRequest& request) { return answer(request); });
  }

  std::string location() const { return server.baseUrl() + "/desc.xml"; }
  // Leaves out the GET requests for the description, so the counts in the tests are SOAP attempts.
  std::vector<ReceivedRequest> soapCalls() const {
    std::vector<ReceivedRequest> calls;
    for (auto& r : server.requests()) {
      if (r.method == "POST") calls.push_back(r);
    }
    return calls;
  }

  std::string descriptionBody = description(service(kWanIp, "/ctl/IPConn"));
  int descriptionStatus = 200;
  // Refuses an AddPortMapping whose lease is 0.
  bool refusesPermanent = false;
  // The spaces around the address are there to be trimmed.
  std::string externalIpAnswer =
      "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<s:Body><u:GetExternalIPAddressResponse xmlns:u=\"" +
      std::string(kWanIp) +
      "\"><NewExternalIPAddress> 203.0.113.7 </NewExternalIPAddress>"
      "</u:GetExternalIPAddressResponse></s:Body></s:Envelope>";
  // Declared last and so destroyed first: the handler reads the members above and must not run
  // once they are gone.
  test_support::LoopbackHttpServer server{std::nullopt};

 private:
  // A GET gets the description whatever its path; SOAP calls are told apart by the action in their
  // header. The refusal matches a lease of exactly 0, so the retry with 86400 gets through.
  CannedReply answer(const ReceivedRequest& request) {
    if (request.method == "GET") return {descriptionStatus, {}, descriptionBody};
    const std::string action = request.header("SOAPAction").value_or("");
    if (action.find("#AddPortMapping") != std::string::npos && refusesPermanent &&
        request.body.find("<NewLeaseDuration>0<") != std::string::npos) {
      return {500, {}, "<s:Fault/>"};
    }
    if (action.find("#GetExternalIPAddress") != std::string::npos) {
      return {200, {}, externalIpAnswer};
    }
    return {200, {}, "<ok/>"};
  }
};

class UpnpClientTest : public ::testing::Test {
 protected:
  // Drives the loop until the task is done. The 20 s limit leaves room for the longest case here,
  // two SOAP attempts of 6 s.
  template <class T>
  T finish(ui::Task<T> task) {
    auto result = ui::start(std::move(task));
    EXPECT_TRUE(loop_.runUntil([&] { return result.isCompleted(); }, 20s));
    return result.await_resume();
  }

  // Builds by hand what describe() would find, so the mapping tests do not depend on the
  // description.
  UpnpGateway gatewayOf(const RouterStandIn& router) {
    return {router.server.baseUrl() + "/ctl/IPConn", kWanIp, "127.0.0.1"};
  }

  // Time moves when a test pumps the loop, so limits of several seconds need no real waiting.
  // Declared before the client, so it outlives it.
  ui::Loop loop_{ui::LoopClock::virtualTime};
  UpnpClient client_;
  RouterStandIn router_;
};

TEST_F(UpnpClientTest, DescriptionPrefersWanIpAndResolvesTheControlPoint) {
  // The preferred service comes last, so document order alone would give the wrong one.
  router_.descriptionBody =
      description(service(kWanPpp, "/ctl/PPP") + service("urn:other", "/ctl/other") +
                  service(kWanIp, "/ctl/IPConn"));
  EXPECT_EQ(finish(client_.describe(router_.location())),
            (UpnpGateway{router_.server.baseUrl() + "/ctl/IPConn", kWanIp, "127.0.0.1"}));

  // Without the leading slash the path is resolved against "/desc.xml", which gives "/ctl/PPP"
  // again.
  router_.descriptionBody = description(service(kWanPpp, "ctl/PPP"));
  EXPECT_EQ(finish(client_.describe(router_.location())),
            (UpnpGateway{router_.server.baseUrl() + "/ctl/PPP", kWanPpp, "127.0.0.1"}));
}

TEST_F(UpnpClientTest, HostileOrBrokenDescriptionsGiveNoRouter) {
  // Entity c stands for 8 x 10 x 10 = 800 characters if expanded. The refusal comes from the
  // DOCTYPE, before the parser sees the text.
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>" +
      description(service(kWanIp, "/ctl/&c;"));
  // The services here are valid and do not use the DTD, so its mere presence must be enough for a
  // refusal.
  const std::string external = "<!DOCTYPE r SYSTEM \"http://127.0.0.1:1/x.dtd\">" +
                               description(service(kWanIp, "/ctl/IPConn"));
  // What the cases share is the outcome, nullopt. The huge body is 300 KiB against a limit of 256
  // KiB, and the last case has a good body with status 404.
  struct Case {
    const char* what;
    std::string body;
    int status = 200;
  } cases[] = {
      {"entity bomb", bomb},
      {"external DTD", external},
      {"huge body", std::string(300 * 1024, ' ') + description(service(kWanIp, "/c"))},
      {"control point on another host", description(service(kWanIp, "http://10.9.9.9:80/c"))},
      {"no WAN service", description(service("urn:other", "/c"))},
      {"empty control point", description(service(kWanIp, " "))},
      {"not XML", "<root><service>"},
      {"not found", description(service(kWanIp, "/c")), 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    router_.descriptionBody = c.body;
    router_.descriptionStatus = c.status;
    EXPECT_EQ(finish(client_.describe(router_.location())), std::nullopt);
  }
  // Nothing listens on this port, so the connect itself fails and the exception must stay inside
  // describe().
  EXPECT_EQ(finish(client_.describe(
                "http://127.0.0.1:" + std::to_string(test_support::refusingLoopbackPort()) + "/d")),
            std::nullopt);
}

TEST_F(UpnpClientTest, MappingAsksPermanentThenADayAndEscapesItsArguments) {
  const UpnpGateway gateway = gatewayOf(router_);
  EXPECT_TRUE(finish(client_.addMapping(gateway, 443, "A&B <x>")));
  auto calls = router_.soapCalls();
  // A single call: once the permanent lease is accepted, the second attempt is not made.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].target, "/ctl/IPConn");
  EXPECT_EQ(calls[0].header("SOAPAction"), "\"" + std::string(kWanIp) + "#AddPortMapping\"");
  EXPECT_EQ(calls[0].header("Content-Type"), "text/xml; charset=\"utf-8\"");
  // Compared in full because the arguments must keep their order as well as their values.
  EXPECT_EQ(calls[0].body,
            "<?xml version=\"1.0\"?><s:Envelope "
            "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
            "<u:AddPortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
            "<NewRemoteHost></NewRemoteHost><NewExternalPort>443</NewExternalPort>"
            "<NewProtocol>TCP</NewProtocol><NewInternalPort>443</NewInternalPort>"
            "<NewInternalClient>127.0.0.1</NewInternalClient><NewEnabled>1</NewEnabled>"
            "<NewPortMappingDescription>A&amp;B &lt;x&gt;</NewPortMappingDescription>"
            "<NewLeaseDuration>0</NewLeaseDuration></u:AddPortMapping></s:Body></s:Envelope>");

  router_.refusesPermanent = true;
  EXPECT_TRUE(finish(client_.addMapping(gateway, 51820, "WG", "UDP")));
  calls = router_.soapCalls();
  // One call from before plus two now: index 1 is the refused permanent lease and index 2 the one
  // for a day.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_NE(calls[2].body.find("<NewLeaseDuration>86400</NewLeaseDuration>"), std::string::npos);

  EXPECT_TRUE(finish(client_.deleteMapping(gateway, 51820, "UDP")));
  EXPECT_NE(router_.soapCalls().back().body.find(
                "<u:DeletePortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
                "<NewRemoteHost></NewRemoteHost><NewExternalPort>51820</NewExternalPort>"
                "<NewProtocol>UDP</NewProtocol></u:DeletePortMapping>"),
            std::string::npos);
}

TEST_F(UpnpClientTest, FailuresAreEmptyAnswersNeverExceptions) {
  const UpnpGateway gateway = gatewayOf(router_);
  EXPECT_EQ(finish(client_.externalIp(gateway)), "203.0.113.7");
  // A blank value, text that does not parse, and an address hidden behind an entity, which must be
  // refused and not expanded.
  for (const std::string answer :
       {"<r><NewExternalIPAddress> </NewExternalIPAddress></r>", "not xml",
        "<!DOCTYPE r [<!ENTITY a "
        "\"1.2.3.4\">]><r><NewExternalIPAddress>&a;</NewExternalIPAddress></r>"}) {
    router_.externalIpAnswer = answer;
    EXPECT_EQ(finish(client_.externalIp(gateway)), std::nullopt) << answer;
  }
  // From here on the server answers with something that is not HTTP, so both lease attempts fail.
  router_.server.setBehaviour(test_support::PeerBehaviour::garbage);
  EXPECT_FALSE(finish(client_.addMapping(gateway, 443, "x")));
  UpnpGateway gone = gateway;
  gone.controlUrl =
      "http://127.0.0.1:" + std::to_string(test_support::refusingLoopbackPort()) + "/c";
  EXPECT_FALSE(finish(client_.deleteMapping(gone, 443)));
  EXPECT_EQ(finish(client_.externalIp(gone)), std::nullopt);
}

// Real sockets meet virtual time here. The test waits until the server has accepted the connection
// and only then moves the clock by the 6 s SOAP limit. The second connection shows that a timeout
// leads on to the attempt with the one-day lease, and the second 6 s end the call with false.
TEST_F(UpnpClientTest, SilentRouterIsGivenUpAfterTheSoapLimit) {
  router_.server.setBehaviour(test_support::PeerBehaviour::silent);
  auto call = ui::start(client_.addMapping(gatewayOf(router_), 443, "x"));
  loop_.runUntil([&] { return router_.server.connectionsAccepted() == 1; });
  loop_.pump(6s);
  loop_.runUntil([&] { return router_.server.connectionsAccepted() == 2; });
  loop_.pump(6s);
  ASSERT_TRUE(loop_.runUntil([&] { return call.isCompleted(); }));
  EXPECT_FALSE(call.await_resume());
}

TEST(UpnpHeaderTest, LocationIsFoundInAnySpelling) {
  EXPECT_EQ(ssdpHeader("HTTP/1.1 200 OK\r\nST: x\r\nLocation: http://a/d.xml\r\n\r\n", "location"),
            "http://a/d.xml");
  EXPECT_EQ(ssdpHeader("HTTP/1.1 200 OK\nLOCATION:http://a/d.xml\n", "location"), "http://a/d.xml");
  // The line starts with a colon, so its name is empty and the "location" after it is part of the
  // value.
  EXPECT_EQ(ssdpHeader("HTTP/1.1 200 OK\r\n:location: x\r\nSERVER: y\r\n", "location"),
            std::nullopt);
}

TEST(UpnpAddressTest, PrivateAndCarrierNatAddresses) {
  // Includes values at the edges of the ranges, such as 100.64 and 100.127; the list below holds
  // their neighbours just outside.
  for (const char* yes : {"100.64.0.1", "100.127.255.255", "127.0.0.1", "169.254.1.1", "10.1.2.3",
                          "172.16.0.1", "172.31.9.9", "192.168.1.20"}) {
    EXPECT_TRUE(isPrivateOrCgnat(yes)) << yes;
  }
  // Private IPv6 text is refused as well, since the check is for four dotted parts. "x.y.z.w" has
  // four parts but no numbers.
  for (const char* no : {"100.128.0.1", "169.255.0.1", "172.32.0.1", "8.8.8.8", "2001:db8::1",
                         "fd00::1", "10.1.2", "x.y.z.w"}) {
    EXPECT_FALSE(isPrivateOrCgnat(no)) << no;
  }
}

TEST(UpnpAddressTest, HomeLanSkipsTunnelsLoopbackAndLinkLocal) {
  // The flags after an address are IPv6, loopback and link-local. The addresses of tun0 and WG1
  // are private, so just their names rule them out. On eth0 the third address is the first that
  // counts, and eth1 would match too but comes later.
  std::vector<NetworkInterface> interfaces{
      {"lo", {{"127.0.0.1", false, true, false}}},
      {"tun0", {{"10.8.0.2"}}},
      {"WG1", {{"10.66.0.1"}}},
      {"eth0",
       {{"fe80::1", true, false, true}, {"169.254.3.4", false, false, true}, {"192.168.1.20"}}},
      {"eth1", {{"10.0.0.5"}}}};
  EXPECT_EQ(homeLanSubnetOf(interfaces), "192.168.1.0/24");
  EXPECT_EQ(homeLanSubnetOf({{"eth0", {{"8.8.8.8"}}}}), std::nullopt);
  ui::Loop loop{ui::LoopClock::virtualTime};
  // The lister throws when called, inside the coroutine, and the task must still complete with
  // nullopt.
  auto failing = ui::start(detectHomeLanSubnet(
      []() -> std::vector<NetworkInterface> { throw std::runtime_error("no listing"); }));
  loop.pump();
  EXPECT_EQ(failing.await_resume(), std::nullopt);
}

TEST_F(UpnpClientTest, EchoServicesAreAskedInTurnUntilOneAnswersAnAddress) {
  test_support::LoopbackHttpServer html{std::nullopt}, plain{std::nullopt};
  html.setHandler([](const ReceivedRequest&) {
    return CannedReply{200, {}, "<html>1.2.3.4</html>"};
  });
  plain.setHandler([](const ReceivedRequest& r) {
    return r.target == "/ip" ? CannedReply{200, {}, " 198.51.100.4\n"} : CannedReply{404};
  });
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(test_support::refusingLoopbackPort());
  // One service for each way to fail before the good one: a refused connection, then status 200
  // with a body that is not an address.
  EXPECT_EQ(finish(fetchExternalIpViaHttp({refused, html.baseUrl(), plain.baseUrl() + "/ip"})),
            "198.51.100.4");
  // The second address lacks "/ip" and so gets a 404; with the list used up the answer is empty.
  EXPECT_EQ(finish(fetchExternalIpViaHttp({html.baseUrl(), plain.baseUrl()})), std::nullopt);
}

// Answers every M-SEARCH it gets with the datagrams given, from its own loopback port.
class SsdpResponder {
 public:
  explicit SsdpResponder(std::vector<std::string> answers) : answers_(std::move(answers)) {
    // The port is left at 0 so that the system picks a free one, which getsockname then reads
    // back.
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t size = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.sin_port);
    // Started last, once the socket and port are set, because serve() uses them at once.
    thread_ = std::thread([this] { serve(); });
  }
  // The shutdown wakes the thread from its blocking recvfrom, which ends serve(). Joining first
  // would wait for a datagram that may not come.
  ~SsdpResponder() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  int searches() const { return searches_; }
  std::string lastSearch() const {
    std::lock_guard lock(mu_);
    return last_;
  }

 private:
  void serve() {
    char buffer[2048];
    while (true) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t got =
          ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (got <= 0) return;
      {
        // The test thread reads last_ through lastSearch(), so both sides take the lock. It is
        // released before the answers are sent.
        std::lock_guard lock(mu_);
        last_.assign(buffer, static_cast<std::size_t>(got));
      }
      for (const auto& answer : answers_) {
        ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
      }
      // Counted after the answers went out, so a test that sees the new count knows they have been
      // sent.
      ++searches_;
    }
  }

  std::vector<std::string> answers_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> searches_{0};
  mutable std::mutex mu_;
  std::string last_;
  std::thread thread_;
};

TEST_F(UpnpClientTest, SearchFollowsOnlyTheAnsweringHostsOwnLocations) {
  const std::string location = router_.location();
  // The first two name the same location in two spellings and must count once. The others point to
  // another host, use another scheme, or are large and have no header at all.
  SsdpResponder responder({"HTTP/1.1 200 OK\r\nLocation: " + location + "\r\n\r\n",
                           "HTTP/1.1 200 OK\r\nLOCATION:" + location + "\r\n\r\n",
                           "HTTP/1.1 200 OK\r\nLOCATION: http://10.9.9.9:80/evil.xml\r\n\r\n",
                           "HTTP/1.1 200 OK\r\nLOCATION: file:///etc/passwd\r\n\r\n",
                           std::string(60000, 'x')});
  UpnpClient client({.ssdpAddress = "127.0.0.1", .ssdpPort = responder.port(), .interfaces = [] {
                       return std::vector<NetworkInterface>{
                           {"tun0", {{"127.0.0.1"}}}, {"test0", {{"127.0.0.1"}, {"::1", true}}}};
                     }});
  auto found = ui::start(client.discover());
  // A pass sends two searches, so the counts are 2 and then 4. The test waits for the responder in
  // real time, lets the loop read the answers, then moves the clock by half of the 3 s timeout to
  // reach the next pass.
  for (int searches : {2, 4}) {
    ASSERT_TRUE(loop_.runUntil([&] { return responder.searches() >= searches; }));
    loop_.pump();
    loop_.pump(1500ms);
  }
  ASSERT_TRUE(loop_.runUntil([&] { return found.isCompleted(); }));
  EXPECT_EQ(found.await_resume(), gatewayOf(router_));
  EXPECT_EQ(responder.searches(), 4) << "two passes of two targets from the one LAN address";
  EXPECT_EQ(responder.lastSearch(),
            "M-SEARCH * HTTP/1.1\r\nHOST: 127.0.0.1:" + std::to_string(responder.port()) +
                "\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\nST: ssdp:all\r\n\r\n");
  int descriptionFetches = 0;
  for (const auto& r : router_.server.requests()) descriptionFetches += r.method == "GET";
  EXPECT_EQ(descriptionFetches, 1) << "one location, fetched once";
}

}  // namespace
}  // namespace app
