#pragma once

// One VPN endpoint the tunnel engine can connect to, of one of seven kinds. A Server is an
// immutable value: its kind record is only reachable through const access once wrapped.

#include <boost/json/fwd.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace app {

struct WireGuardServer {
  static constexpr std::string_view kTag = "wireGuard";

  std::string id;
  std::string name;
  std::string address;
  std::int64_t port = 0;
  std::string privateKey;
  std::string peerPublicKey;
  std::optional<std::string> preSharedKey;
  std::vector<std::string> localAddresses = {"10.0.0.2/32"};
  std::vector<std::string> allowedIps = {"0.0.0.0/0", "::/0"};
  std::vector<std::string> dns;
  std::optional<std::int64_t> mtu;
  std::optional<std::int64_t> persistentKeepalive;

  friend bool operator==(const WireGuardServer&, const WireGuardServer&) = default;
};

struct VlessServer {
  static constexpr std::string_view kTag = "vless";

  std::string id;
  std::string name;
  std::string address;
  std::int64_t port = 0;
  std::string uuid;
  std::string flow;
  std::string encryption = "none";
  // "ws" and "grpc" pick those transports; anything else is plain TCP.
  std::string network = "tcp";
  // "tls" and "reality" switch TLS on.
  std::string security = "none";
  std::optional<std::string> sni;
  std::optional<std::string> publicKey;
  std::optional<std::string> shortId;
  std::optional<std::string> fingerprint;
  std::string path;
  std::string host;
  std::string serviceName;

  friend bool operator==(const VlessServer&, const VlessServer&) = default;
};

struct ShadowsocksServer {
  static constexpr std::string_view kTag = "shadowsocks";

  std::string id;
  std::string name;
  std::string address;
  std::int64_t port = 0;
  std::string method;
  std::string password;

  friend bool operator==(const ShadowsocksServer&, const ShadowsocksServer&) = default;
};

struct TrojanServer {
  static constexpr std::string_view kTag = "trojan";

  std::string id;
  std::string name;
  std::string address;
  std::int64_t port = 0;
  std::string password;
  std::string network = "tcp";
  std::string security = "tls";
  std::optional<std::string> sni;
  std::optional<std::string> fingerprint;
  std::string path;
  std::string host;
  std::string serviceName;

  friend bool operator==(const TrojanServer&, const TrojanServer&) = default;
};

struct VmessServer {
  static constexpr std::string_view kTag = "vmess";

  std::string id;
  std::string name;
  std::string address;
  std::int64_t port = 0;
  std::string uuid;
  std::int64_t alterId = 0;
  std::string cipher = "auto";
  std::string network = "tcp";
  // "tls" switches TLS on; empty means plain.
  std::string tls;
  std::optional<std::string> sni;
  std::string path;
  std::string host;
  std::string serviceName;

  friend bool operator==(const VmessServer&, const VmessServer&) = default;
};

struct Hysteria2Server {
  static constexpr std::string_view kTag = "hysteria2";

  std::string id;
  std::string name;
  std::string address;
  std::int64_t port = 0;
  std::string password;
  std::optional<std::string> sni;
  bool insecure = false;
  std::string obfs;
  std::string obfsPassword;
  std::optional<std::int64_t> upMbps;
  std::optional<std::int64_t> downMbps;

  friend bool operator==(const Hysteria2Server&, const Hysteria2Server&) = default;
};

struct TuicServer {
  static constexpr std::string_view kTag = "tuic";

  std::string id;
  std::string name;
  std::string address;
  std::int64_t port = 0;
  std::string uuid;
  std::string password;
  std::optional<std::string> sni;
  std::string congestionControl = "bbr";
  bool insecure = false;
  std::string alpn = "h3";

  friend bool operator==(const TuicServer&, const TuicServer&) = default;
};

class Server {
 public:
  // The order is the order in which a JSON tag is matched.
  using Kind = std::variant<WireGuardServer, VlessServer, ShadowsocksServer, TrojanServer,
                            VmessServer, Hysteria2Server, TuicServer>;

  template <class K>
  requires std::is_constructible_v<Kind, K&&> Server(K&& kind) : kind_(std::forward<K>(kind)) {}

  // Throws platform::JsonConversionError for an unknown "runtimeType" and
  // platform::JsonReadError for a missing or mistyped key.
  static Server fromJson(const boost::json::object& json);
  // Every field in declaration order, nulls and defaults included, then "runtimeType".
  boost::json::object toJson() const;

  // The only fields ever changed on an existing record; a changed server is otherwise new.
  Server copyWith(std::optional<std::string> id = std::nullopt,
                  std::optional<std::string> name = std::nullopt) const;

  // Runs the handler of this record's kind; every kind must be handled.
  template <class... Handlers>
  decltype(auto) map(Handlers&&... handlers) const {
    struct Overloaded : std::decay_t<Handlers>... {
      using std::decay_t<Handlers>::operator()...;
    };
    return std::visit(Overloaded{std::forward<Handlers>(handlers)...}, kind_);
  }

  template <class K>
  const K* as() const noexcept {
    return std::get_if<K>(&kind_);
  }
  const Kind& kind() const noexcept { return kind_; }

  const std::string& id() const noexcept;
  const std::string& name() const noexcept;
  const std::string& address() const noexcept;
  std::int64_t port() const noexcept;
  std::string_view runtimeType() const noexcept;

  // Names this server's outbound in the engine configuration: "srv-" and the id.
  std::string outboundTag() const;

  // "Server.<tag>(id: …, name: …, …)" without keys, passwords and user ids, for logs.
  std::string toString() const;

  friend bool operator==(const Server&, const Server&) = default;

 private:
  Kind kind_;
};

std::ostream& operator<<(std::ostream& out, const Server& server);

}  // namespace app

template <>
struct std::hash<app::Server> {
  std::size_t operator()(const app::Server& server) const noexcept;
};
