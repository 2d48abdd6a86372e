#pragma once

// The parameter records of the own proxy server and the own WireGuard server, as stored, and
// the generators of their random short ids and preshared keys.

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

// The site that REALITY imitates, unless the user's record names another one we allow.
inline constexpr const char* kDefaultDecoy = "www.microsoft.com";
// The name links and device files carry when the user gave none.
inline constexpr const char* kDefaultServerName = "Мой сервер";

struct SelfServerParams {
  std::string uuid;
  std::string privateKey;
  std::string publicKey;
  std::string shortId;
  std::int64_t port = 443;
  std::string decoy = kDefaultDecoy;
  std::string name;
  bool allowLan = true;
  std::string lanSubnet;

  bool isComplete() const { return !uuid.empty() && !privateKey.empty() && !publicKey.empty(); }

  // Throws platform::JsonReadError for a value of the wrong kind.
  static SelfServerParams fromJson(const boost::json::object& json);
  boost::json::object toJson() const;

  friend bool operator==(const SelfServerParams&, const SelfServerParams&) = default;
};

struct WgPeer {
  std::string name;
  std::string publicKey;
  std::string privateKey;
  std::string address;
  std::string presharedKey;
  bool fullTunnel = false;

  // A value of the wrong kind is refused: that field keeps its default, the others are read.
  static WgPeer fromJson(const boost::json::object& json);
  boost::json::object toJson() const;

  friend bool operator==(const WgPeer&, const WgPeer&) = default;
};

struct SelfServerWgParams {
  std::string privateKey;
  std::string publicKey;
  std::string subnet = "10.66.0.0/24";
  std::int64_t port = 51820;
  std::int64_t mtu = 1420;
  std::string name;
  bool allowLan = true;
  std::string lanSubnet;
  std::vector<WgPeer> peers;

  bool isComplete() const { return !privateKey.empty() && !publicKey.empty(); }

  // The subnet's .1, the address this machine takes in the tunnel.
  std::string serverAddress() const;
  // Always with "/24", whatever the subnet's own prefix length.
  std::string serverAddressCidr() const;
  // The first free device address from .2 to .254; empty when all are taken.
  std::string nextPeerAddress() const;

  // Like WgPeer::fromJson: one mistyped field never costs the devices and their keys.
  static SelfServerWgParams fromJson(const boost::json::object& json);
  boost::json::object toJson() const;
  // Compact JSON text; decode gives the default record for text that is no JSON object.
  std::string encode() const;
  static SelfServerWgParams decode(const std::string& text);

  friend bool operator==(const SelfServerWgParams&, const SelfServerWgParams&) = default;
};

// 16 lower-case hexadecimal digits from a secure random source.
std::string generateShortId();
// 32 secure random bytes in standard base64.
std::string generateWgPresharedKey();

}  // namespace app
