/*
 * Converts between a server and the form's plain text fields, in both directions. `of` turns a
 * stored server into text, and serverFromForm checks the text and builds a server from it. When
 * editing, the text is compared with a fresh `of` of the same server, and a protocol value is read
 * anew just where the two differ, so values that do not survive the trip through text stay as
 * stored.
 */
#include "app/features/servers/server_form_fields.h"

#include <charconv>

#include "app/core/util/text.h"

namespace app {

namespace {

constexpr std::int64_t kLowestPort = 1;
constexpr std::int64_t kHighestPort = 65535;

// Writes a list in the form that csv reads back: the items "a" and "b" become "a, b".
std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// Pieces between commas, without blanks around them, empty ones dropped; `fallback` when none.
std::vector<std::string> csv(std::string_view text, std::vector<std::string> fallback) {
  std::vector<std::string> items;
  while (true) {
    auto comma = text.find(',');
    // On the last piece `comma` is npos, so substr takes the rest. For "a, ,b" the middle piece is
    // empty after trimming, and the result is "a" and "b".
    auto item = trimText(text.substr(0, comma));
    if (!item.empty()) items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items.empty() ? fallback : items;
}

std::optional<std::string> absentWhenEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// A whole number with an optional sign; blanks around it are allowed.
std::optional<std::int64_t> parsePort(std::string_view text) {
  text = trimText(text);
  // from_chars accepts a minus but no plus, so "+443" has to lose its sign here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the text: "80a" stops early and gives none. So does a value too large
  // for 64 bits, while "-1" parses and is left to the range check.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

using Field = std::string ServerFormFields::*;

// The typed text's value; when editing, the stored one while the text is still what the form
// was filled with.
template <class T, class Read>
void take(T& stored, const ServerFormFields& typed, const ServerFormFields* filled, Field field,
          Read read) {
  // For example, a WireGuard server stored with no local addresses shows an empty box. Left alone,
  // the list stays empty; read again, it would become the default address. With `filled` null, as
  // for a new server, the text is read without comparison.
  if (!filled || typed.*field != filled->*field) stored = read(typed.*field);
}

std::string asTyped(const std::string& text) { return text; }

WireGuardServer wireGuardFrom(const ServerFormFields& f, WireGuardServer server,
                              const ServerFormFields* filled) {
  using F = ServerFormFields;
  take(server.privateKey, f, filled, &F::wgPrivate, asTyped);
  take(server.peerPublicKey, f, filled, &F::wgPeerPub, asTyped);
  take(server.preSharedKey, f, filled, &F::wgPsk,
       [](const std::string& text) { return absentWhenEmpty(std::string(trimText(text))); });
  take(server.localAddresses, f, filled, &F::wgAddress,
       [](const std::string& text) { return csv(text, {"10.0.0.2/32"}); });
  take(server.dns, f, filled, &F::wgDns, [](const std::string& text) { return csv(text, {}); });
  return server;
}

VlessServer vlessFrom(const ServerFormFields& f, VlessServer server,
                      const ServerFormFields* filled) {
  using F = ServerFormFields;
  take(server.uuid, f, filled, &F::vUuid, asTyped);
  take(server.flow, f, filled, &F::vFlow, asTyped);
  take(server.network, f, filled, &F::vNetwork, asTyped);
  take(server.security, f, filled, &F::vSecurity, asTyped);
  take(server.sni, f, filled, &F::vSni, absentWhenEmpty);
  take(server.publicKey, f, filled, &F::vPbk, absentWhenEmpty);
  take(server.shortId, f, filled, &F::vSid, absentWhenEmpty);
  return server;
}

// The edited server with the form's fields put in; a new one of the form's protocol.
Server::Kind kindFrom(const ServerFormFields& f, const std::optional<Server>& initial) {
  if (!initial) {
    if (f.proto == ServerFormProto::vless) return vlessFrom(f, VlessServer{}, nullptr);
    return wireGuardFrom(f, WireGuardServer{}, nullptr);
  }
  // This has to be the same conversion that filled the form, or untouched fields would look
  // edited.
  const ServerFormFields filled = ServerFormFields::of(initial);
  Server::Kind kind = initial->kind();
  // At most one of these two branches applies; a kind that is neither passes through unchanged.
  if (auto* wg = std::get_if<WireGuardServer>(&kind)) *wg = wireGuardFrom(f, *wg, &filled);
  if (auto* v = std::get_if<VlessServer>(&kind)) *v = vlessFrom(f, *v, &filled);
  return kind;
}

}  // namespace

ServerFormFields ServerFormFields::of(const std::optional<Server>& initial) {
  ServerFormFields f;
  if (!initial) return f;
  f.name = initial->name();
  f.host = initial->address();
  f.port = std::to_string(initial->port());
  if (const auto* wg = initial->as<WireGuardServer>()) {
    f.wgPrivate = wg->privateKey;
    f.wgPeerPub = wg->peerPublicKey;
    f.wgAddress = joined(wg->localAddresses);
    f.wgDns = joined(wg->dns);
    f.wgPsk = wg->preSharedKey.value_or("");
  } else if (const auto* v = initial->as<VlessServer>()) {
    f.proto = ServerFormProto::vless;
    f.vUuid = v->uuid;
    // An empty stored flow, security or network leaves the form's default in place; take then
    // keeps the stored empty value unless the user changes the field.
    if (!v->flow.empty()) f.vFlow = v->flow;
    f.vSni = v->sni.value_or("");
    f.vPbk = v->publicKey.value_or("");
    f.vSid = v->shortId.value_or("");
    if (!v->security.empty()) f.vSecurity = v->security;
    if (!v->network.empty()) f.vNetwork = v->network;
  }
  return f;
}

std::variant<Server, ServerFormProblem> serverFromForm(const ServerFormFields& f,
                                                       const std::optional<Server>& initial,
                                                       const std::string& newId) {
  auto port = parsePort(f.port);
  if (f.name.empty() || f.host.empty() || !port) return ServerFormProblem::incomplete;
  // Reached with a readable number: 0 and 70000 fail here, while "abc" was already reported as
  // incomplete.
  if (*port < kLowestPort || *port > kHighestPort) return ServerFormProblem::portOutOfRange;

  Server::Kind kind = kindFrom(f, initial);
  // These fields are common to the kinds, so one generic visitor sets them, and they are written
  // without comparison with the stored values.
  std::visit(
      [&](auto& server) {
        server.id = initial ? initial->id() : newId;
        server.name = f.name;
        server.address = f.host;
        server.port = *port;
      },
      kind);
  return Server(std::move(kind));
}

}  // namespace app
