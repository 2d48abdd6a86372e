/*
 * Converts server records to and from JSON, formats them for logs and hashes them, all driven by
 * one compile-time field table per kind. Each fieldsOf overload lists a kind's keys and member
 * pointers, and forEachField walks that list for whichever operation is running. Overload sets
 * such as readInto, toJsonValue, appendText and hashOf then pick the handling by the member's
 * type. Reading selects the kind from the "runtimeType" tag, and the other operations reach the
 * stored kind through std::visit.
 */
#include "app/core/models/server.h"

#include <boost/json/value.hpp>
#include <ostream>
#include <tuple>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"

namespace app {
namespace {

// One field of a kind: its JSON key, where it lives, whether reading requires it, and whether
// it is a credential kept out of the text form.
template <class K, class T>
struct Field {
  std::string_view key;
  T K::*member;
  // Only the plain string and integer readInto overloads act on this; the optional, bool and list
  // overloads ignore it.
  bool required = false;
  // Affects the text form alone: toJson still writes secret fields and the hash still includes
  // them.
  bool secret = false;
};

// These four lead every table, so they also come first in the JSON and in the text form.
template <class K>
constexpr auto commonFields() {
  return std::make_tuple(Field<K, std::string>{"id", &K::id, true},
                         Field<K, std::string>{"name", &K::name, true},
                         Field<K, std::string>{"address", &K::address, true},
                         Field<K, std::int64_t>{"port", &K::port, true});
}

// K and T are deduced from the member pointer, which spares the tables from spelling out each
// field's type.
template <class K, class T>
constexpr Field<K, T> requiredField(std::string_view key, T K::*member, bool secret = false) {
  return {key, member, true, secret};
}

template <class K, class T>
constexpr Field<K, T> optionalField(std::string_view key, T K::*member, bool secret = false) {
  return {key, member, false, secret};
}

constexpr bool kSecret = true;

// The pointer parameter only selects the overload and is never dereferenced. Table order is the
// order of JSON keys and of the text form. A member added to the record must be listed here too:
// otherwise it is not read, written, printed or hashed, although the defaulted == would compare
// it.
constexpr auto fieldsOf(const WireGuardServer*) {
  using S = WireGuardServer;
  return std::tuple_cat(
      commonFields<S>(),
      std::make_tuple(requiredField("privateKey", &S::privateKey, kSecret),
                      requiredField("peerPublicKey", &S::peerPublicKey),
                      optionalField("preSharedKey", &S::preSharedKey, kSecret),
                      optionalField("localAddresses", &S::localAddresses),
                      optionalField("allowedIps", &S::allowedIps), optionalField("dns", &S::dns),
                      optionalField("mtu", &S::mtu),
                      optionalField("persistentKeepalive", &S::persistentKeepalive)));
}

// The uuid acts as the login credential, so it is secret, while publicKey and shortId do appear in
// the text form.
constexpr auto fieldsOf(const VlessServer*) {
  using S = VlessServer;
  return std::tuple_cat(
      commonFields<S>(),
      std::make_tuple(
          requiredField("uuid", &S::uuid, kSecret), optionalField("flow", &S::flow),
          optionalField("encryption", &S::encryption), optionalField("network", &S::network),
          optionalField("security", &S::security), optionalField("sni", &S::sni),
          optionalField("publicKey", &S::publicKey), optionalField("shortId", &S::shortId),
          optionalField("fingerprint", &S::fingerprint), optionalField("path", &S::path),
          optionalField("host", &S::host), optionalField("serviceName", &S::serviceName)));
}

// Every field is required, so reading never falls back on a default for this kind.
constexpr auto fieldsOf(const ShadowsocksServer*) {
  using S = ShadowsocksServer;
  return std::tuple_cat(commonFields<S>(),
                        std::make_tuple(requiredField("method", &S::method),
                                        requiredField("password", &S::password, kSecret)));
}

// An absent "security" reads as "tls" here but as "none" for VLESS, because the default comes from
// each record.
constexpr auto fieldsOf(const TrojanServer*) {
  using S = TrojanServer;
  return std::tuple_cat(
      commonFields<S>(),
      std::make_tuple(
          requiredField("password", &S::password, kSecret), optionalField("network", &S::network),
          optionalField("security", &S::security), optionalField("sni", &S::sni),
          optionalField("fingerprint", &S::fingerprint), optionalField("path", &S::path),
          optionalField("host", &S::host), optionalField("serviceName", &S::serviceName)));
}

constexpr auto fieldsOf(const VmessServer*) {
  using S = VmessServer;
  return std::tuple_cat(
      commonFields<S>(),
      std::make_tuple(requiredField("uuid", &S::uuid, kSecret),
                      optionalField("alterId", &S::alterId), optionalField("cipher", &S::cipher),
                      optionalField("network", &S::network), optionalField("tls", &S::tls),
                      optionalField("sni", &S::sni), optionalField("path", &S::path),
                      optionalField("host", &S::host),
                      optionalField("serviceName", &S::serviceName)));
}

// Being secret does not depend on being required: obfsPassword may be absent from the JSON, yet it
// is hidden from the text form.
constexpr auto fieldsOf(const Hysteria2Server*) {
  using S = Hysteria2Server;
  return std::tuple_cat(
      commonFields<S>(),
      std::make_tuple(
          requiredField("password", &S::password, kSecret), optionalField("sni", &S::sni),
          optionalField("insecure", &S::insecure), optionalField("obfs", &S::obfs),
          optionalField("obfsPassword", &S::obfsPassword, kSecret),
          optionalField("upMbps", &S::upMbps), optionalField("downMbps", &S::downMbps)));
}

// Both uuid and password are required and secret, so neither reaches the text form.
constexpr auto fieldsOf(const TuicServer*) {
  using S = TuicServer;
  return std::tuple_cat(
      commonFields<S>(),
      std::make_tuple(requiredField("uuid", &S::uuid, kSecret),
                      requiredField("password", &S::password, kSecret),
                      optionalField("sni", &S::sni),
                      optionalField("congestionControl", &S::congestionControl),
                      optionalField("insecure", &S::insecure), optionalField("alpn", &S::alpn)));
}

template <class K, class Fn>
void forEachField(Fn&& fn) {
  // The comma fold calls fn once per field from left to right. Field types differ within a table,
  // so fn has to be a generic callable.
  std::apply([&](const auto&... field) { (fn(field), ...); },
             fieldsOf(static_cast<const K*>(nullptr)));
}

// Reading: required fields must be there; the others keep the record's default when absent
// or null.
void readInto(const platform::JsonObjectReader& r, std::string_view key, bool required,
              std::string& out) {
  // Here out still holds the record's initial value, so a VLESS object without "encryption" keeps
  // "none". A required key bypasses that default.
  out = required ? r.string(key) : r.optionalString(key).value_or(out);
}
void readInto(const platform::JsonObjectReader& r, std::string_view key, bool required,
              std::int64_t& out) {
  out = required ? r.integer(key) : r.optionalInteger(key).value_or(out);
}
void readInto(const platform::JsonObjectReader& r, std::string_view key, bool,
              std::optional<std::string>& out) {
  // No fallback is needed, since the optional members of the records all start out empty.
  out = r.optionalString(key);
}
void readInto(const platform::JsonObjectReader& r, std::string_view key, bool,
              std::optional<std::int64_t>& out) {
  out = r.optionalInteger(key);
}
void readInto(const platform::JsonObjectReader& r, std::string_view key, bool, bool& out) {
  out = r.optionalBoolean(key).value_or(out);
}
void readInto(const platform::JsonObjectReader& r, std::string_view key, bool,
              std::vector<std::string>& out) {
  if (auto list = r.optionalStringList(key)) out = std::move(*list);
}

boost::json::value toJsonValue(const std::string& v) { return boost::json::value(v); }
boost::json::value toJsonValue(std::int64_t v) { return boost::json::value(v); }
boost::json::value toJsonValue(bool v) { return boost::json::value(v); }
boost::json::value toJsonValue(const std::vector<std::string>& v) {
  return boost::json::array(v.begin(), v.end());
}
// An empty optional becomes an explicit null, so its key stays in the JSON and reads back as
// empty. The overloads for the contained types must stay above this template: argument-dependent
// lookup does not search this namespace for a std::string or an integer.
template <class T>
boost::json::value toJsonValue(const std::optional<T>& v) {
  return v ? toJsonValue(*v) : boost::json::value(nullptr);
}

void appendText(std::string& out, const std::string& v) { out += v; }
void appendText(std::string& out, std::int64_t v) { out += std::to_string(v); }
void appendText(std::string& out, bool v) { out += v ? "true" : "false"; }
void appendText(std::string& out, const std::vector<std::string>& v) {
  out += '[';
  // The separator goes before each item but the first, so {"a", "b"} becomes "[a, b]" and an empty
  // list "[]".
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + v[i];
  out += ']';
}
// As with toJsonValue, the overloads for the contained types have to be declared before this
// template.
template <class T>
void appendText(std::string& out, const std::optional<T>& v) {
  if (v) {
    appendText(out, *v);
  } else {
    out += "null";
  }
}

void mix(std::size_t& seed, std::size_t hash) {
  // The old seed feeds into the result, so the order of the mixed values matters and not just
  // their set.
  seed ^= hash + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
template <class T>
std::size_t hashOf(const T& v) {
  return std::hash<T>{}(v);
}
std::size_t hashOf(const std::vector<std::string>& v) {
  // Starting from the length makes the item count part of the hash.
  std::size_t seed = v.size();
  for (const auto& item : v) mix(seed, hashOf(item));
  return seed;
}
template <class T>
std::size_t hashOf(const std::optional<T>& v) {
  // An empty optional still contributes a fixed value, so equal records mix the same sequence and
  // get equal hashes.
  return v ? hashOf(*v) : 0x5bd1e995;
}

// Tries the variant's alternatives one by one through compile-time recursion. The tag
// "shadowsocks" fails against I = 0 and I = 1 and matches at I = 2; running past the last
// alternative means that no kind has this tag. A kind added to Server::Kind is picked up here
// without changes, provided it has a kTag and a fieldsOf overload.
template <std::size_t I = 0>
Server readKind(const boost::json::object& json, const boost::json::value* tag) {
  if constexpr (I == std::variant_size_v<Server::Kind>) {
    // A string tag is shown bare, and any other type as its JSON text, so a numeric tag 5 is
    // reported as "5".
    const std::string shown = !tag               ? "null"
                              : tag->is_string() ? std::string(tag->get_string())
                                                 : platform::encodeJson(*tag);
    throw platform::JsonConversionError("runtimeType", "Server",
                                        "Invalid union type \"" + shown + "\"!");
  } else {
    using K = std::variant_alternative_t<I, Server::Kind>;
    if (!tag || !tag->is_string() || tag->get_string() != K::kTag) {
      return readKind<I + 1>(json, tag);
    }
    const platform::JsonObjectReader reader(json);
    // The member initialisers run here and supply the defaults that readInto falls back on.
    K kind;
    forEachField<K>([&](const auto& field) {
      readInto(reader, field.key, field.required, kind.*field.member);
    });
    return Server(std::move(kind));
  }
}

}  // namespace

Server Server::fromJson(const boost::json::object& json) {
  const auto* tag = json.if_contains("runtimeType");
  // A null tag is treated like a missing one, so both end in the message that shows "null".
  return readKind(json, tag && !tag->is_null() ? tag : nullptr);
}

boost::json::object Server::toJson() const {
  return std::visit(
      [](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        boost::json::object json;
        forEachField<K>(
            [&](const auto& field) { json[field.key] = toJsonValue(kind.*field.member); });
        // Boost.JSON objects keep insertion order, so adding the tag after the loop puts it last.
        json["runtimeType"] = K::kTag;
        return json;
      },
      kind_);
}

Server Server::copyWith(std::optional<std::string> id, std::optional<std::string> name) const {
  return std::visit(
      [&](auto kind) {
        // A given but empty string does overwrite the id; only nullopt keeps the old one.
        if (id) kind.id = std::move(*id);
        if (name) kind.name = std::move(*name);
        return Server(std::move(kind));
      },
      kind_);
}

const std::string& Server::id() const noexcept {
  // The explicit return type matters: with plain auto the lambda would return a copy, and the
  // method would hand out a reference to a destroyed temporary.
  return std::visit([](const auto& kind) -> const std::string& { return kind.id; }, kind_);
}

const std::string& Server::name() const noexcept {
  return std::visit([](const auto& kind) -> const std::string& { return kind.name; }, kind_);
}

const std::string& Server::address() const noexcept {
  return std::visit([](const auto& kind) -> const std::string& { return kind.address; }, kind_);
}

std::int64_t Server::port() const noexcept {
  return std::visit([](const auto& kind) { return kind.port; }, kind_);
}

std::string_view Server::runtimeType() const noexcept {
  // The tag is a static constant of the kind, so the view stays valid after the server is gone.
  return std::visit([](const auto& kind) { return std::decay_t<decltype(kind)>::kTag; }, kind_);
}

// An id of "7" gives "srv-7". Renaming through copyWith keeps the tag, while a new id changes it.
std::string Server::outboundTag() const { return "srv-" + id(); }

std::string Server::toString() const {
  return std::visit(
      [](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        std::string text = "Server." + std::string(K::kTag) + "(";
        bool first = true;
        forEachField<K>([&](const auto& field) {
          // Leaving before the separator is written means a skipped field leaves no stray comma. A
          // Shadowsocks record ends with its method, as in "port: 443, method: m)".
          if (field.secret) return;
          if (!first) text += ", ";
          first = false;
          text += std::string(field.key) + ": ";
          appendText(text, kind.*field.member);
        });
        return text + ")";
      },
      kind_);
}

std::ostream& operator<<(std::ostream& out, const Server& server) {
  // Streaming goes through toString, so secret fields stay out of streamed output as well.
  return out << server.toString();
}

}  // namespace app

std::size_t std::hash<app::Server>::operator()(const app::Server& server) const noexcept {
  return std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        // Seeding with the kind's index, 3 for Trojan, lets kinds with identical field values hash
        // differently. Secret fields are mixed in too, in step with ==, which compares them.
        std::size_t seed = server.kind().index();
        app::forEachField<K>(
            [&](const auto& field) { app::mix(seed, app::hashOf(kind.*field.member)); });
        return seed;
      },
      server.kind());
}
