#pragma once

// The home router as UPnP finds it, and the outcome of the last attempt to map a port on it.

#include <optional>
#include <string>

namespace app {

struct UpnpGateway {
  // The chosen WAN service's control point, resolved against its description's address.
  std::string controlUrl;
  std::string serviceType;
  // This machine's IPv4 address on the way to the router.
  std::string localAddress;

  friend bool operator==(const UpnpGateway&, const UpnpGateway&) = default;
};

struct UpnpResult {
  bool ok = false;
  std::optional<std::string> externalIp;
  std::optional<std::string> gatewayHost;
  std::optional<std::string> error;

  friend bool operator==(const UpnpResult&, const UpnpResult&) = default;
};

inline constexpr const char* kUpnpNotTried = "not tried";
inline constexpr const char* kUpnpNoGateway = "IGD не найден (UPnP выключен?)";
inline constexpr const char* kUpnpMappingRefused = "AddPortMapping отклонён роутером";

inline constexpr const char* kProxyMappingDescription = "Orvandel Connect";
inline constexpr const char* kWgMappingDescription = "Orvandel Connect WireGuard";

}  // namespace app
