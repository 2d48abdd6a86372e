/*
 * Turns the machine's network interfaces into the addresses a file server can be reached at, and
 * converts peers' endpoints to and from JSON. machineInterfaces supplies the list,
 * enumerateAddresses filters and orders it into an AddressRecord, and publishedEndpoints flattens
 * that record into one list. The order set in enumerateAddresses carries through to the published
 * list. The JSON pair stands apart from this path and shares no state with it.
 */
#include "app/features/fileserver/direct_endpoints.h"

#include <boost/json.hpp>
#include <charconv>
#include <system_error>

#include "app/core/util/text.h"

namespace app {

namespace {

std::vector<std::string> usableIpv4(const platform::net::NetworkInterface& interface) {
  std::vector<std::string> addresses;
  for (const auto& entry : interface.addresses) {
    if (!entry.ipv6 && !entry.loopback && !entry.linkLocal) addresses.push_back(entry.address);
  }
  return addresses;
}

bool startsWithAny(const std::string& name, std::initializer_list<std::string_view> prefixes) {
  for (auto prefix : prefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

// The whole text must be a number: "10x" and an empty part both give -1, which matches no private
// range.
int partOf(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

}  // namespace

bool isPrivateV4(const std::string& address) {
  std::vector<std::string_view> parts;
  std::string_view rest = address;
  // The last part has no dot after it, so the loop takes the rest and then stops. "10.0.0" gives
  // three parts and is refused below.
  for (auto dot = rest.find('.');; dot = rest.find('.')) {
    parts.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (parts.size() != 4) return false;
  int first = partOf(parts[0]);
  int second = partOf(parts[1]);
  return first == 10 || (first == 192 && second == 168) ||
         (first == 172 && second >= 16 && second <= 31);
}

std::vector<platform::net::NetworkInterface> machineInterfaces() {
  try {
    return platform::net::listNetworkInterfaces();
  } catch (const std::system_error&) {
    // A failed listing looks the same to callers as a machine without interfaces.
    return {};
  }
}

AddressRecord enumerateAddresses(const std::vector<platform::net::NetworkInterface>& interfaces,
                                 int port) {
  std::vector<std::string> main, back, tunnel;
  const auto suffix = ":" + std::to_string(port);
  for (const auto& interface : interfaces) {
    // Lowercasing lets the lowercase prefixes also match names such as "vEthernet".
    auto name = asciiLowercase(interface.name);
    if (startsWithAny(name, {"tun", "tap", "utun", "ppp", "ipsec", "wg", "rmnet", "ccmni", "pdp",
                             "sit", "ip6tnl"})) {
      // Of the names matched above, these four kinds give tunnel entries; the others, such as
      // "tap0" or "ppp0", are dropped altogether and do not fall through to the LAN list.
      if (!startsWithAny(name, {"tun", "utun", "wg", "ipsec"})) continue;
      for (const auto& address : usableIpv4(interface)) {
        if (!address.starts_with("127.") && isPrivateV4(address)) {
          tunnel.push_back("t:" + address + suffix);
        }
      }
      continue;
    }
    bool virtualAdapter =
        startsWithAny(name, {"vboxnet", "vmnet", "docker", "br-", "virbr", "veth", "vethernet"});
    for (const auto& address : usableIpv4(interface)) {
      if (address.starts_with("127.") || !isPrivateV4(address)) continue;
      auto url = "http://" + address + suffix;
      (virtualAdapter || address.starts_with("192.168.56.") ? back : main).push_back(url);
    }
  }
  AddressRecord record;
  for (const auto& url : main) {
    if (url.starts_with("http://192.168.")) record.lan.push_back(url);
  }
  for (const auto& url : main) {
    if (!url.starts_with("http://192.168.")) record.lan.push_back(url);
  }
  record.lan.insert(record.lan.end(), back.begin(), back.end());
  record.tunnel = std::move(tunnel);
  return record;
}

std::vector<std::string> publishedEndpoints(const AddressRecord& addresses) {
  std::vector<std::string> endpoints;
  for (const auto& url : addresses.lan) {
    std::string_view authority = url;
    if (!authority.starts_with("http://")) continue;
    authority.remove_prefix(7);
    authority = authority.substr(0, authority.find('/'));
    if (!authority.empty()) endpoints.emplace_back(authority);
  }
  endpoints.insert(endpoints.end(), addresses.tunnel.begin(), addresses.tunnel.end());
  return endpoints;
}

std::map<std::string, std::vector<std::string>> decodeDirectEndpoints(const std::string& text) {
  std::map<std::string, std::vector<std::string>> peers;
  if (text.empty()) return peers;
  boost::system::error_code error;
  // The error code overload reports malformed JSON through the code instead of throwing.
  auto value = boost::json::parse(text, error);
  if (error || !value.is_object()) return peers;
  for (const auto& [key, member] : value.as_object()) {
    if (key.empty() || !member.is_array()) continue;
    std::vector<std::string> endpoints;
    for (const auto& element : member.as_array()) {
      if (element.is_string() && !element.as_string().empty()) {
        endpoints.emplace_back(element.as_string());
      }
    }
    // A peer left without a usable endpoint gets no entry, so each vector in the result has at
    // least one element.
    if (!endpoints.empty()) peers[std::string(key)] = std::move(endpoints);
  }
  return peers;
}

std::string encodeDirectEndpoints(const std::map<std::string, std::vector<std::string>>& peers) {
  // Returning early stores no peers as empty text instead of "{}"; decodeDirectEndpoints reads
  // both as an empty map.
  if (peers.empty()) return {};
  boost::json::object object;
  for (const auto& [peer, endpoints] : peers) {
    boost::json::array array;
    for (const auto& endpoint : endpoints) array.emplace_back(endpoint);
    object[peer] = std::move(array);
  }
  return boost::json::serialize(object);
}

}  // namespace app
