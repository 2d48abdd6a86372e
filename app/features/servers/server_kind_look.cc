/*
 * Gives a server's kind its label and icon by handing the concrete record to the lambda for its
 * type; the record's contents are ignored, so servers of one kind look alike.
 */
#include "app/features/servers/server_kind_look.h"

namespace app {

ServerKindLook serverKindLook(const Server& server) {
  return server.map(
      [](const WireGuardServer&) {
        return ServerKindLook{"WireGuard", "verified_user"};
      },
      [](const VlessServer&) {
        return ServerKindLook{"VLESS", "bolt"};
      },
      [](const ShadowsocksServer&) {
        return ServerKindLook{"Shadowsocks", "key"};
      },
      [](const TrojanServer&) {
        // The only kind drawn with the outlined icon; the others keep the default of false.
        return ServerKindLook{"Trojan", "shield", true};
      },
      [](const VmessServer&) {
        return ServerKindLook{"VMess", "hub"};
      },
      [](const Hysteria2Server&) {
        return ServerKindLook{"Hysteria2", "rocket_launch"};
      },
      [](const TuicServer&) {
        return ServerKindLook{"TUIC", "flash_on"};
      });
}

}  // namespace app
