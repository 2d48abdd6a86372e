#pragma once

// A stored connection to a WebDAV server of one account slot, its two JSON forms and the
// addresses made from it.

#include <boost/json/object.hpp>
#include <string>
#include <string_view>

namespace app {

// The id of the entry that stands for the user's own file server; never stored.
inline constexpr const char* kOwnServersId = "__own_servers__";

struct UrlCredentials {
  std::string user;
  std::string password;
  std::string url;
  bool operator==(const UrlCredentials&) const = default;
};

struct WebDavConnection {
  std::string id;
  std::string name;
  std::string url;
  std::string username;
  std::string password;

  // The local form: "id", "name", "url", "username", "password".
  boost::json::object toJson() const;
  static WebDavConnection fromJson(const boost::json::object& json);
  // The account copy's form: "conn_id" in place of "id".
  boost::json::object toAccountJson() const;
  static WebDavConnection fromAccountJson(const boost::json::object& json);

  // The credentials written into a URL, split from the URL itself.
  static UrlCredentials parseUrl(std::string_view text);
  // The URL to talk to: former relay and API hosts brought up to date.
  std::string connectUrl() const;
  // connectUrl with the credentials written into it, for another device.
  std::string authUrl() const;
  // The name, else the address.
  const std::string& title() const { return name.empty() ? url : name; }

  bool operator==(const WebDavConnection&) const = default;
};

}  // namespace app
