/*
 * Finds the home router on the LAN, has it map and unmap ports, and works out the LAN subnet and
 * the external address. discover() runs the SSDP search and passes the locations heard to
 * describe() until one yields a gateway: control URL, service type and this machine's address
 * towards the router. The client does not keep that gateway; the caller passes it back into the
 * mapping and address calls, which all go through soap(). Network and parse failures become
 * nullopt or false at the step where they happen, so a caller sees one kind of failure. The free
 * functions at the end need no router.
 */
#include "app/features/myserver/upnp_client.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <charconv>
#include <list>

#include "app/core/util/text.h"
#include "platform/http/http_client.h"
#include "platform/net/system_tcp_network.h"
#include "platform/net/tcp.h"
#include "platform/net/udp_socket.h"
#include "ui/loop/time.h"

namespace app {
namespace {

using platform::net::NetworkInterface;
using namespace std::chrono_literals;

// The second target asks all SSDP devices to answer, which reaches routers that ignore the first.
// Devices that are not routers drop out in describe(), where no WAN service is found.
constexpr const char* kSearchTargets[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                          "ssdp:all"};
// In order of preference: describe() looks through all services for one type before it tries the
// next.
constexpr const char* kWanServices[] = {"urn:schemas-upnp-org:service:WANIPConnection:2",
                                        "urn:schemas-upnp-org:service:WANIPConnection:1",
                                        "urn:schemas-upnp-org:service:WANPPPConnection:1"};
constexpr auto kDescribeLimit = 5s;
constexpr auto kSoapLimit = 6s;
constexpr auto kEchoLimit = 5s;
// Descriptions and SOAP answers of real routers are a few KiB.
constexpr std::uint64_t kMaxXmlBytes = 256 * 1024;
constexpr std::uint64_t kMaxEchoBytes = 1024;
// A LAN full of answering devices still gets a bounded number of description fetches.
constexpr std::size_t kMaxLocations = 16;

// Holds just what the host comparison and the connect need. The path is left out, so callers keep
// the full text for the request itself.
struct Url {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
};

std::optional<Url> parseHttpUrl(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  // host_address() gives an IPv6 literal without its brackets, the form in which addresses are
  // compared elsewhere.
  Url url{std::string(parsed->scheme()), std::string(parsed->host_address()), 0};
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
  if (url.host.empty()) return std::nullopt;
  if (parsed->has_port()) {
    if (parsed->port_number() == 0) return std::nullopt;
    url.port = parsed->port_number();
  } else {
    url.port = url.scheme == "https" ? 443 : 80;
  }
  return url;
}

std::optional<std::string> resolveUrl(const std::string& base, const std::string& reference) {
  auto baseUrl = boost::urls::parse_uri(base);
  auto ref = boost::urls::parse_uri_reference(reference);
  if (!baseUrl || !ref) return std::nullopt;
  boost::urls::url resolved;
  if (!boost::urls::resolve(*baseUrl, *ref, resolved)) return std::nullopt;
  return std::string(resolved.buffer());
}

// An XML document we are willing to read: no DTD, so no entities to expand.
struct XmlDocument {
  // A refused text leaves doc null, just like one that libxml2 cannot parse, so callers need a
  // single check before they use it.
  explicit XmlDocument(const std::string& text) {
    if (text.find("<!DOCTYPE") != std::string::npos || text.find("<!ENTITY") != std::string::npos) {
      return;
    }
    // The cast to int holds because the bodies passed in are capped at kMaxXmlBytes. The flags
    // keep the parser off the network and stop it from printing errors about malformed input.
    doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  }
  ~XmlDocument() {
    if (doc) xmlFreeDoc(doc);
  }
  // The destructor frees doc, so a copy would free the same tree twice.
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  xmlDocPtr doc = nullptr;
};

// The element's name as the document writes it, prefix included.
std::string writtenName(const xmlNode* node) {
  std::string name = reinterpret_cast<const char*>(node->name);
  // An element in a default namespace has a namespace but no prefix, so it keeps its plain name:
  // "service" still matches under a root with an xmlns.
  if (node->ns && node->ns->prefix) {
    // The parentheses make a std::string first; two C strings cannot be added.
    name = reinterpret_cast<const char*>(node->ns->prefix) + (":" + name);
  }
  return name;
}

// Joins the text of the node and its descendants. libxml2 allocates that text, so it is copied and
// then released with xmlFree; no content gives an empty string.
std::string trimmedContent(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  if (content) xmlFree(content);
  return std::string(trimText(text));
}

// Walks the siblings from node on and recurses into their children, so matches come in document
// order at any depth. A null node adds nothing. The pointers belong to the document and are valid
// only while its XmlDocument lives.
void elementsNamed(const xmlNode* node, const std::string& name,
                   std::vector<const xmlNode*>& found) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (writtenName(node) == name) found.push_back(node);
    elementsNamed(node->children, name, found);
  }
}

// Looks at direct children alone, so a value nested deeper is not taken for the parent's own.
// nullopt means the element is missing; an empty string means it is there but blank.
std::optional<std::string> firstChildText(const xmlNode* parent, const std::string& name) {
  for (const xmlNode* child = parent->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && writtenName(child) == name) {
      return trimmedContent(child);
    }
  }
  return std::nullopt;
}

bool looksLikeAddress(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == '.' || c == ':';
  });
}

// Compares lowercase prefixes, so "WG1" and "utun3" both count. Such interfaces often carry
// private addresses that would pass for the home LAN.
bool isTunnelName(const std::string& name) {
  const std::string lower = asciiLowercase(name);
  for (const char* prefix : {"utun", "tun", "tap", "wg", "ppp"}) {
    if (lower.starts_with(prefix)) return true;
  }
  return false;
}

// The whole text must be the number: "10" gives 10, while "", "10x" and a value too large for int
// give the fallback.
int numberOr(std::string_view text, int fallback) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// Returns at least one part, and empty text gives one empty part. Callers test for exactly four,
// which turns away "10.1.2" and IPv6 text. On the last part dot is npos, and substr cuts the huge
// length down to what is left.
std::vector<std::string> dottedParts(std::string_view address) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (true) {
    const std::size_t dot = address.find('.', begin);
    parts.emplace_back(address.substr(begin, dot - begin));
    if (dot == std::string_view::npos) return parts;
    begin = dot + 1;
  }
}

// MX lets a device wait up to two seconds before it answers. The empty line at the end closes the
// request.
std::string searchRequest(const UpnpOptions& options, const char* target) {
  return "M-SEARCH * HTTP/1.1\r\nHOST: " + options.ssdpAddress + ":" +
         std::to_string(options.ssdpPort) + "\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\nST: " + target +
         "\r\n\r\n";
}

}  // namespace

UpnpClient::UpnpClient(UpnpOptions options)
    : options_(std::move(options)), http_(std::make_unique<platform::http::HttpClient>()) {
  // Filled in here so that localAddressFor() can use tcp without a null check.
  if (!options_.tcp) options_.tcp = std::make_shared<platform::net::SystemTcpNetwork>();
}

// Defined here because the header only declares HttpClient, and unique_ptr needs the complete type
// to delete it.
UpnpClient::~UpnpClient() = default;

ui::Task<std::optional<UpnpGateway>> UpnpClient::discover() {
  // Locations are tried one at a time in the order heard, and the rest are not fetched once one
  // gives a gateway.
  for (auto& location : co_await ssdpSearch()) {
    if (auto gateway = co_await describe(std::move(location))) co_return gateway;
  }
  co_return std::nullopt;
}

ui::Task<std::vector<std::string>> UpnpClient::ssdpSearch() {
  std::vector<NetworkInterface> interfaces;
  try {
    interfaces = lanInterfaces(options_.interfaces());
  } catch (const std::exception&) {
    co_return std::vector<std::string>{};
  }
  std::vector<std::string> locations;
  // Runs for each datagram while the loop waits below. It refers to locations in this coroutine's
  // frame, so the sockets that hold it must be gone before that list is.
  auto record = [&locations](std::string_view datagram, const std::string& from) {
    if (locations.size() >= kMaxLocations) return;
    auto location = ssdpHeader(datagram, "location");
    if (!location) return;
    // Only the answering host's own description: an answer must not send us anywhere else.
    auto url = parseHttpUrl(*location);
    // Compares the host as text with the sender's address, so a location given by host name is
    // dropped too.
    if (!url || url->host != from) return;
    // A device may answer both targets in both passes, so the same location is expected several
    // times.
    if (std::find(locations.begin(), locations.end(), *location) == locations.end()) {
      locations.push_back(*location);
    }
  };
  // A list builds the sockets in place and does not move them as more are added, which a growing
  // vector would.
  std::list<platform::net::UdpSocket> sockets;
  for (const auto& interface : interfaces) {
    for (const auto& address : interface.addresses) {
      // The search goes to an IPv4 group, which an IPv6 socket address cannot serve.
      if (address.ipv6) continue;
      try {
        // One socket per address, so that the search leaves through all LAN interfaces and not
        // just the default one.
        sockets.emplace_back(address.address, 4, record);
      } catch (const std::exception&) {
        // An address that cannot be bound is left out of the search.
      }
    }
  }
  // With nothing to listen on, waiting out the timeout would be pointless.
  if (sockets.empty()) co_return locations;
  // UDP may lose a datagram, so the search is sent twice. The sockets stay open over both waits,
  // so an answer to the first pass may still arrive during the second. With the default 3 s the
  // waits are 1.5 s each.
  for (int pass = 0; pass < 2; ++pass) {
    for (const char* target : kSearchTargets) {
      const std::string request = searchRequest(options_, target);
      for (auto& socket : sockets) socket.sendTo(options_.ssdpAddress, options_.ssdpPort, request);
    }
    co_await ui::delay(options_.timeout / 2);
  }
  // Ends the listening before the list is moved out, so no late datagram can reach record.
  sockets.clear();
  co_return locations;
}

ui::Task<std::optional<UpnpGateway>> UpnpClient::describe(std::string location) {
  const auto locationUrl = parseHttpUrl(location);
  if (!locationUrl) co_return std::nullopt;
  std::string body;
  try {
    // Named first: g++ 12 mishandles braced temporaries inside co_await.
    platform::http::HttpRequest request{
        .url = location, .timeLimit = kDescribeLimit, .maxBodyBytes = kMaxXmlBytes};
    auto response = co_await http_->send(std::move(request));
    if (response.status != 200) co_return std::nullopt;
    body = std::move(response.body);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  // The service pointers below point into this document. It has to stay alive across the co_await
  // in the loop, which it does as a local of the coroutine.
  XmlDocument document(body);
  if (!document.doc) co_return std::nullopt;
  std::vector<const xmlNode*> services;
  elementsNamed(xmlDocGetRootElement(document.doc), "service", services);
  // The wanted type is the outer loop, so WANIPConnection wins even where the router lists
  // WANPPPConnection first. A candidate that fails a check is skipped and the search goes on.
  for (const char* wanted : kWanServices) {
    for (const xmlNode* service : services) {
      // A service without a serviceType gives nullopt, which is unequal to any text and so is
      // skipped too.
      if (firstChildText(service, "serviceType") != wanted) continue;
      const auto control = firstChildText(service, "controlURL");
      if (!control || control->empty()) continue;
      const auto controlUrl = resolveUrl(location, *control);
      if (!controlUrl) continue;
      // The control point must be on the router that described itself.
      const auto parsed = parseHttpUrl(*controlUrl);
      if (!parsed || parsed->host != locationUrl->host) continue;
      auto local = co_await localAddressFor(parsed->host, parsed->port);
      if (!local) continue;
      co_return UpnpGateway{*controlUrl, wanted, *local};
    }
  }
  co_return std::nullopt;
}

// Lets the system choose the route: the local end of a real connection to the control port is the
// address the router can reach. This picks the right one on a machine with several interfaces, and
// also shows that the control port accepts connections.
ui::Task<std::optional<std::string>> UpnpClient::localAddressFor(std::string host,
                                                                 std::uint16_t port) {
  try {
    auto connection = co_await options_.tcp->connect(host, port, options_.timeout);
    std::string local = connection->localAddress();
    connection->close();
    if (!local.empty()) co_return local;
  } catch (const std::exception&) {
  }
  co_return std::nullopt;
}

// Gives the response body on status 200 and nullopt otherwise, so a SOAP fault sent with status
// 500 counts as a failure. The gateway is taken by reference, so it must outlive the task; the
// callers here hold it in their own frames while they wait. Values are escaped, but the action and
// argument names go in as they are.
ui::Task<std::optional<std::string>> UpnpClient::soap(const UpnpGateway& gateway,
                                                      std::string action, SoapArguments args) {
  std::string body =
      "<?xml version=\"1.0\"?><s:Envelope "
      "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
      action + " xmlns:u=\"" + gateway.serviceType + "\">";
  for (const auto& [name, value] : args) {
    body += "<" + name + ">" + soapEscape(value) + "</" + name + ">";
  }
  body += "</u:" + action + "></s:Body></s:Envelope>";
  try {
    platform::http::HttpRequest request{
        .method = "POST",
        .url = gateway.controlUrl,
        .headers = {{"Content-Type", "text/xml; charset=\"utf-8\""},
                    {"SOAPAction", "\"" + gateway.serviceType + "#" + action + "\""}},
        .body = std::move(body),
        .timeLimit = kSoapLimit,
        .maxBodyBytes = kMaxXmlBytes};
    auto response = co_await http_->send(std::move(request));
    if (response.status == 200) co_return std::move(response.body);
  } catch (const std::exception&) {
  }
  co_return std::nullopt;
}

ui::Task<bool> UpnpClient::addMapping(UpnpGateway gateway, std::int64_t port,
                                      std::string description, std::string protocol) {
  // Inside and outside use the same port number. Only the lease differs between the two attempts.
  auto attempt = [&](int lease) {
    return soap(gateway, "AddPortMapping",
                {{"NewRemoteHost", ""},
                 {"NewExternalPort", std::to_string(port)},
                 {"NewProtocol", protocol},
                 {"NewInternalPort", std::to_string(port)},
                 {"NewInternalClient", gateway.localAddress},
                 {"NewEnabled", "1"},
                 {"NewPortMappingDescription", description},
                 {"NewLeaseDuration", std::to_string(lease)}});
  };
  if (co_await attempt(0)) co_return true;
  // Follows any failure of the permanent request, since some routers accept only limited leases.
  // 86400 seconds are one day. A silent router costs both limits, 2 x 6 s = 12 s.
  co_return (co_await attempt(86400)).has_value();
}

ui::Task<bool> UpnpClient::deleteMapping(UpnpGateway gateway, std::int64_t port,
                                         std::string protocol) {
  // These three values identify a mapping, so they must equal those it was added with, the empty
  // remote host included.
  SoapArguments args{{"NewRemoteHost", ""},
                     {"NewExternalPort", std::to_string(port)},
                     {"NewProtocol", std::move(protocol)}};
  auto answer = co_await soap(gateway, "DeletePortMapping", std::move(args));
  co_return answer.has_value();
}

ui::Task<std::optional<std::string>> UpnpClient::externalIp(UpnpGateway gateway) {
  auto answer = co_await soap(gateway, "GetExternalIPAddress", SoapArguments());
  if (!answer) co_return std::nullopt;
  XmlDocument document(*answer);
  if (!document.doc) co_return std::nullopt;
  std::vector<const xmlNode*> found;
  // Found at any depth, so the prefixes of the envelope around it do not matter.
  elementsNamed(xmlDocGetRootElement(document.doc), "NewExternalIPAddress", found);
  // Blank elements are passed over, so success means non-empty text.
  for (const xmlNode* node : found) {
    if (auto text = trimmedContent(node); !text.empty()) co_return text;
  }
  co_return std::nullopt;
}

// Splits at the first colon, so the colons of a URL stay in the value. Lines may end in "\r\n" or
// "\n" alone, and a line with nothing before its colon is skipped. A header that is present but
// empty gives an empty string, not nullopt.
std::optional<std::string> ssdpHeader(std::string_view datagram, std::string_view name) {
  std::size_t begin = 0;
  while (begin < datagram.size()) {
    std::size_t end = datagram.find('\n', begin);
    if (end == std::string_view::npos) end = datagram.size();
    std::string_view line = datagram.substr(begin, end - begin);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0 &&
        asciiLowercase(trimText(line.substr(0, colon))) == asciiLowercase(name)) {
      return std::string(trimText(line.substr(colon + 1)));
    }
    begin = end + 1;
  }
  return std::nullopt;
}

// Works on its own copy of the list. An interface may be left with no addresses, which callers
// pass over as they loop over addresses.
std::vector<NetworkInterface> lanInterfaces(std::vector<NetworkInterface> interfaces) {
  std::erase_if(interfaces, [](const NetworkInterface& i) { return isTunnelName(i.name); });
  for (auto& interface : interfaces) {
    std::erase_if(interface.addresses, [](const auto& a) { return a.loopback || a.linkLocal; });
  }
  return interfaces;
}

std::optional<std::string> homeLanSubnetOf(const std::vector<NetworkInterface>& interfaces) {
  for (const auto& interface : lanInterfaces(interfaces)) {
    for (const auto& address : interface.addresses) {
      const auto parts = dottedParts(address.address);
      if (parts.size() == 4 && isPrivateOrCgnat(address.address)) {
        return parts[0] + "." + parts[1] + "." + parts[2] + ".0/24";
      }
    }
  }
  return std::nullopt;
}

ui::Task<std::optional<std::string>> detectHomeLanSubnet(InterfaceLister interfaces) {
  try {
    // The lister is called inside the try, so a failed listing becomes nullopt.
    co_return homeLanSubnetOf(interfaces());
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

ui::Task<std::optional<std::string>> fetchExternalIpViaHttp(std::vector<std::string> services,
                                                            std::string trustedCaPem) {
  // A separate client, because the certificates to trust are the caller's choice for these
  // services.
  platform::http::HttpClient http({.trustedCaPem = std::move(trustedCaPem)});
  for (auto& service : services) {
    try {
      platform::http::HttpRequest request{
          .url = std::move(service), .timeLimit = kEchoLimit, .maxBodyBytes = kMaxEchoBytes};
      auto response = co_await http.send(std::move(request));
      const std::string text(trimText(response.body));
      // Both checks are needed: an error page may hold an address-like text, and a login page may
      // come with status 200.
      if (response.status == 200 && looksLikeAddress(text)) co_return text;
    } catch (const std::exception&) {
      // The next service may answer.
    }
  }
  co_return std::nullopt;
}

std::optional<std::string> urlHost(std::string_view url) {
  auto parsed = parseHttpUrl(url);
  if (!parsed) return std::nullopt;
  return parsed->host;
}

bool isPrivateOrCgnat(std::string_view address) {
  const auto parts = dottedParts(address);
  if (parts.size() != 4) return false;
  const int first = numberOr(parts[0], -1);
  const int second = numberOr(parts[1], -1);
  return first == 10 || first == 127 || (first == 192 && second == 168) ||
         (first == 169 && second == 254) || (first == 172 && second >= 16 && second <= 31) ||
         (first == 100 && second >= 64 && second <= 127);
}

// One pass over the input, so the "&" of an entity just written is not escaped again. With quotes
// left alone, the result suits element text but not attribute values.
std::string soapEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace app
