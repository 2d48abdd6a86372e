#include "app/features/webdav/webdav_connection.h"

#include <boost/json/serialize.hpp>
#include <cctype>
#include <optional>

#include "app/core/network/relay_hosts.h"
#include "app/core/util/text.h"
#include "app/core/webdav/webdav_client_uri.h"

namespace app {

namespace json = boost::json;

namespace {

std::string textOf(const json::object& json, const char* key) {
  const json::value* value = json.if_contains(key);
  if (!value || value->is_null()) return {};
  if (const auto* text = value->if_string()) return std::string(*text);
  return json::serialize(*value);
}

// Where the scheme ends (its length), when the text starts with one.
std::optional<std::size_t> schemeLength(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ':') return i;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

// The user-info part of an address with an authority: where it starts and its length.
std::optional<std::pair<std::size_t, std::size_t>> userInfoSpan(std::string_view text,
                                                                std::size_t scheme) {
  const std::size_t start = scheme + 3;
  if (text.substr(scheme, 3) != "://") return std::nullopt;
  const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
  const std::size_t at = text.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{start, at};
}

}  // namespace

json::object WebDavConnection::toJson() const {
  return {{"id", id}, {"name", name}, {"url", url}, {"username", username}, {"password", password}};
}

WebDavConnection WebDavConnection::fromJson(const json::object& json) {
  return {textOf(json, "id"), textOf(json, "name"), textOf(json, "url"), textOf(json, "username"),
          textOf(json, "password")};
}

json::object WebDavConnection::toAccountJson() const {
  return {{"conn_id", id},
          {"name", name},
          {"url", url},
          {"username", username},
          {"password", password}};
}

WebDavConnection WebDavConnection::fromAccountJson(const json::object& json) {
  return {textOf(json, "conn_id"), textOf(json, "name"), textOf(json, "url"),
          textOf(json, "username"), textOf(json, "password")};
}

UrlCredentials WebDavConnection::parseUrl(std::string_view text) {
  const std::string trimmed(trimText(text));
  const auto scheme = schemeLength(trimmed);
  if (!scheme) return {{}, {}, trimmed};
  const auto span = userInfoSpan(trimmed, *scheme);
  if (!span) return {{}, {}, trimmed};
  const std::string_view info = std::string_view(trimmed).substr(span->first, span->second);
  UrlCredentials out;
  const std::size_t colon = info.find(':');
  out.user = decodePercent(info.substr(0, colon));
  if (colon != std::string_view::npos) out.password = decodePercent(info.substr(colon + 1));
  out.url = trimmed.substr(0, span->first) + trimmed.substr(span->first + span->second + 1);
  return out;
}

std::string WebDavConnection::connectUrl() const { return migrateRelayUrl(url); }

std::string WebDavConnection::authUrl() const {
  std::string target = connectUrl();
  if (username.empty() && password.empty()) return target;
  const auto scheme = schemeLength(target);
  if (!scheme) return target;
  const std::string marker = asciiLowercase(std::string_view(target).substr(0, *scheme)) + "://";
  const std::size_t at = asciiLowercase(target).find(marker);
  if (at == std::string::npos) return target;
  return target.substr(0, at) + marker + encodeUriComponent(username) + ":" +
         encodeUriComponent(password) + "@" + target.substr(at + marker.size());
}

}  // namespace app
