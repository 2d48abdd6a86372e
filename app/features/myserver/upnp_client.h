#pragma once

// The home router over UPnP: an SSDP search on the machine's LAN interfaces, the router's
// description and its WAN connection service, and the SOAP calls that map and unmap a port
// and ask for the external address. Nothing here throws: every failure is an empty answer.
//
// Answers from the LAN are not trusted: a description is fetched only from the host that
// answered the search, a control point only on that same host, bodies are bounded and
// documents with a DTD are refused.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/features/myserver/upnp_types.h"
#include "platform/net/interfaces.h"
#include "ui/loop/loop.h"
#include "ui/loop/task.h"

namespace platform::http {
class HttpClient;
}
namespace platform::net {
class TcpNetwork;
}

namespace app {

using InterfaceLister = std::function<std::vector<platform::net::NetworkInterface>()>;
// A SOAP action's arguments, in order.
using SoapArguments = std::vector<std::pair<std::string, std::string>>;

struct UpnpOptions {
  // The SSDP waits and the connect that finds this machine's address towards the router.
  ui::Duration timeout = std::chrono::seconds(3);
  // Where the search goes.
  std::string ssdpAddress = "239.255.255.250";
  std::uint16_t ssdpPort = 1900;
  InterfaceLister interfaces = platform::net::listNetworkInterfaces;
  // The real network when none is given.
  std::shared_ptr<platform::net::TcpNetwork> tcp;
};

class UpnpClient {
 public:
  explicit UpnpClient(UpnpOptions options = {});
  ~UpnpClient();
  UpnpClient(const UpnpClient&) = delete;
  UpnpClient& operator=(const UpnpClient&) = delete;

  // The first router whose description offers a WAN connection service.
  ui::Task<std::optional<UpnpGateway>> discover();
  // Asks for a permanent mapping first, then for one of a day.
  ui::Task<bool> addMapping(UpnpGateway gateway, std::int64_t port, std::string description,
                            std::string protocol = "TCP");
  ui::Task<bool> deleteMapping(UpnpGateway gateway, std::int64_t port,
                               std::string protocol = "TCP");
  ui::Task<std::optional<std::string>> externalIp(UpnpGateway gateway);

  // The description addresses that answered the search, each once, in the order first heard.
  ui::Task<std::vector<std::string>> ssdpSearch();
  // The router that one description offers.
  ui::Task<std::optional<UpnpGateway>> describe(std::string location);

 private:
  ui::Task<std::optional<std::string>> soap(const UpnpGateway& gateway, std::string action,
                                            SoapArguments args);
  ui::Task<std::optional<std::string>> localAddressFor(std::string host, std::uint16_t port);

  UpnpOptions options_;
  std::unique_ptr<platform::http::HttpClient> http_;
};

// The value of the first header line with that name (any case), trimmed.
std::optional<std::string> ssdpHeader(std::string_view datagram, std::string_view name);

// What the search and the LAN subnet look at: no tunnel interfaces, no loopback or link-local
// addresses.
std::vector<platform::net::NetworkInterface> lanInterfaces(
    std::vector<platform::net::NetworkInterface> interfaces);

// "a.b.c.0/24" of the first private IPv4 address on a LAN interface.
std::optional<std::string> homeLanSubnetOf(
    const std::vector<platform::net::NetworkInterface>& interfaces);
ui::Task<std::optional<std::string>> detectHomeLanSubnet(
    InterfaceLister interfaces = platform::net::listNetworkInterfaces);

// The first of the echo services that answers an address as plain text.
ui::Task<std::optional<std::string>> fetchExternalIpViaHttp(std::vector<std::string> services,
                                                            std::string trustedCaPem = {});

// Private, loopback, link-local or carrier-grade NAT IPv4 address text.
bool isPrivateOrCgnat(std::string_view address);

// The host of an "http://" or "https://" URL.
std::optional<std::string> urlHost(std::string_view url);

// "&", "<" and ">" as XML entities; quotes stay.
std::string soapEscape(std::string_view text);

}  // namespace app
