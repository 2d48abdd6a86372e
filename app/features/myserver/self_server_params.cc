/*
 * Converts the settings of both own servers to and from JSON, works out tunnel addresses and draws
 * random secrets. Reading goes through FieldReader, where a missing or null field keeps its
 * default; the proxy's record is read strictly and throws on a value of the wrong kind, while the
 * WireGuard record and its peers just skip it. The WireGuard settings are also kept as text, and
 * text that is no JSON object decodes to the defaults. The server's and the devices' addresses
 * share one prefix taken from the subnet.
 */
#include "app/features/myserver/self_server_params.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <boost/json/value.hpp>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include "platform/json/json_parse.h"
#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"

namespace app {
namespace {

// Treats null like a missing key, so even a strict reader accepts it. The pointer refers into json
// and lasts no longer than that object.
const boost::json::value* present(const boost::json::object& json, std::string_view key) {
  const auto* value = json.if_contains(key);
  return value && !value->is_null() ? value : nullptr;
}

// Numbers of any kind count, their fraction dropped.
std::optional<std::int64_t> wholeNumber(const boost::json::value& value) {
  if (value.is_int64()) return value.get_int64();
  if (value.is_uint64()) return static_cast<std::int64_t>(value.get_uint64());
  // The limit lies just below the int64 maximum of about 9.22e18, because casting a double outside
  // the range is undefined. So 8443.9 gives 8443, while 1e19, infinity and NaN give nothing.
  if (value.is_double() && std::isfinite(value.get_double()) &&
      std::abs(value.get_double()) < 9.2e18) {
    return static_cast<std::int64_t>(value.get_double());
  }
  return std::nullopt;
}

void wrongKind(std::string_view key, const boost::json::value& value, const char* expected) {
  throw platform::JsonReadError(std::string(key), std::string("expected ") + expected + ", got " +
                                                      std::string(platform::jsonClassName(value)));
}

// Reads the fields of a record. Strict: a value of the wrong kind makes the record unreadable;
// otherwise that field is refused and keeps its default.
struct FieldReader {
  // Held by reference, so a reader must not outlive the object it reads.
  const boost::json::object& json;
  bool strict;

  // take() stores the value and returns true only when the kind fits. A refused value therefore
  // leaves the field untouched, and strict decides whether that also throws.
  template <class Take>
  void read(std::string_view key, const char* expected, Take take) const {
    const auto* value = present(json, key);
    if (value && !take(*value) && strict) wrongKind(key, *value, expected);
  }
  void text(std::string_view key, std::string& field) const {
    read(key, "string", [&](const boost::json::value& v) {
      if (v.is_string()) field = std::string(v.get_string());
      return v.is_string();
    });
  }
  void flag(std::string_view key, bool& field) const {
    read(key, "bool", [&](const boost::json::value& v) {
      if (v.is_bool()) field = v.get_bool();
      return v.is_bool();
    });
  }
  // Text is not converted: "8443" in quotes is refused, while 8443 and 8443.0 are both taken.
  void number(std::string_view key, std::int64_t& field) const {
    read(key, "number", [&](const boost::json::value& v) {
      const auto whole = wholeNumber(v);
      if (whole) field = *whole;
      return whole.has_value();
    });
  }
};

// The first three parts of the subnet's address, or "10.66.0" when it has not four.
std::string prefixOf(const std::string& subnet) {
  const std::string address = subnet.substr(0, subnet.find('/'));
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (true) {
    const std::size_t dot = address.find('.', begin);
    // For the last part dot is npos, and the huge count makes substr() run to the end of the text.
    parts.push_back(address.substr(begin, dot - begin));
    if (dot == std::string::npos) break;
    begin = dot + 1;
  }
  if (parts.size() != 4) return "10.66.0";
  return parts[0] + "." + parts[1] + "." + parts[2];
}

std::string randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  // RAND_bytes returns 1 only on success. Throwing here keeps a buffer of zeros from being used as
  // a secret.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("no secure random bytes");
  }
  return bytes;
}

}  // namespace

// Strict, so a single field of the wrong kind makes the whole read throw instead of mixing stored
// keys with defaults.
SelfServerParams SelfServerParams::fromJson(const boost::json::object& json) {
  SelfServerParams p;
  const FieldReader read{json, true};
  read.text("uuid", p.uuid);
  read.text("privateKey", p.privateKey);
  read.text("publicKey", p.publicKey);
  read.text("shortId", p.shortId);
  read.number("port", p.port);
  read.text("decoy", p.decoy);
  read.text("name", p.name);
  read.flag("allowLan", p.allowLan);
  read.text("lanSubnet", p.lanSubnet);
  return p;
}

// The names must stay the same as in fromJson(); a changed one would read back as missing and
// silently fall back to its default.
boost::json::object SelfServerParams::toJson() const {
  return {{"uuid", uuid},           {"privateKey", privateKey},
          {"publicKey", publicKey}, {"shortId", shortId},
          {"port", port},           {"decoy", decoy},
          {"name", name},           {"allowLan", allowLan},
          {"lanSubnet", lanSubnet}};
}

// Lenient, so one damaged field does not lose the device or the rest of the list.
WgPeer WgPeer::fromJson(const boost::json::object& json) {
  WgPeer peer;
  const FieldReader read{json, false};
  read.text("name", peer.name);
  read.text("publicKey", peer.publicKey);
  read.text("privateKey", peer.privateKey);
  read.text("address", peer.address);
  read.text("presharedKey", peer.presharedKey);
  read.flag("fullTunnel", peer.fullTunnel);
  return peer;
}

boost::json::object WgPeer::toJson() const {
  return {{"name", name},       {"publicKey", publicKey},       {"privateKey", privateKey},
          {"address", address}, {"presharedKey", presharedKey}, {"fullTunnel", fullTunnel}};
}

SelfServerWgParams SelfServerWgParams::fromJson(const boost::json::object& json) {
  SelfServerWgParams p;
  const FieldReader read{json, false};
  read.text("privateKey", p.privateKey);
  read.text("publicKey", p.publicKey);
  read.text("subnet", p.subnet);
  read.number("port", p.port);
  read.number("mtu", p.mtu);
  read.text("name", p.name);
  read.flag("allowLan", p.allowLan);
  read.text("lanSubnet", p.lanSubnet);
  // Anything but an array counts as no devices. Entries that are not objects are dropped, and the
  // others keep their order.
  if (const auto* peers = present(json, "peers"); peers && peers->is_array()) {
    for (const auto& entry : peers->get_array()) {
      if (entry.is_object()) p.peers.push_back(WgPeer::fromJson(entry.get_object()));
    }
  }
  return p;
}

boost::json::object SelfServerWgParams::toJson() const {
  boost::json::array list;
  for (const auto& peer : peers) list.push_back(peer.toJson());
  return {{"privateKey", privateKey},
          {"publicKey", publicKey},
          {"subnet", subnet},
          {"port", port},
          {"mtu", mtu},
          {"name", name},
          {"allowLan", allowLan},
          {"lanSubnet", lanSubnet},
          {"peers", std::move(list)}};
}

std::string SelfServerWgParams::encode() const { return platform::encodeJson(toJson()); }

SelfServerWgParams SelfServerWgParams::decode(const std::string& text) {
  boost::json::error_code error;
  // The error code overload reports malformed text without throwing, so the check below can answer
  // with defaults.
  const boost::json::value json = platform::parseJson(text, error);
  if (error || !json.is_object()) return {};
  return fromJson(json.get_object());
}

std::string SelfServerWgParams::serverAddress() const { return prefixOf(subnet) + ".1"; }

std::string SelfServerWgParams::serverAddressCidr() const { return serverAddress() + "/24"; }

// Returns the lowest free address, so gaps are filled first: with .2 and .4 taken the result is
// .3. Incomplete devices hold their address too. When all 253 are taken the result is empty, which
// the caller has to check.
std::string SelfServerWgParams::nextPeerAddress() const {
  std::unordered_set<std::string> taken;
  for (const auto& peer : peers) taken.insert(peer.address);
  const std::string prefix = prefixOf(subnet);
  for (int last = 2; last <= 254; ++last) {
    std::string candidate = prefix + "." + std::to_string(last);
    if (!taken.contains(candidate)) return candidate;
  }
  return {};
}

std::string generateShortId() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  // Eight bytes give 16 digits, high half first, so the byte 0xa7 becomes "a7". The loop variable
  // must be unsigned, since a negative char would index outside the table.
  for (unsigned char byte : randomBytes(8)) {
    id += kHex[byte >> 4];
    id += kHex[byte & 15];
  }
  return id;
}

std::string generateWgPresharedKey() {
  const std::string bytes = randomBytes(32);
  // 32 bytes make 11 Base64 groups of four characters, the last one padded, which is 44 in all.
  // EVP_EncodeBlock also writes a closing zero byte, hence 45; the returned string leaves it out.
  std::array<unsigned char, 45> text{};
  EVP_EncodeBlock(text.data(), reinterpret_cast<const unsigned char*>(bytes.data()), 32);
  return std::string(reinterpret_cast<const char*>(text.data()), 44);
}

}  // namespace app
