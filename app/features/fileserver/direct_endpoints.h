#pragma once

// The addresses at which a slot's file server can be reached without a relay: its private
// IPv4 addresses on local networks and on tunnels, with the server's port; and the peers'
// endpoints as the slot keeps them in its settings.

#include <map>
#include <string>
#include <vector>

#include "platform/net/interfaces.h"

namespace app {

struct AddressRecord {
  // "http://" + address + ":" + port, ordinary networks first, virtual adapters last.
  std::vector<std::string> lan;
  // "t:" + address + ":" + port.
  std::vector<std::string> tunnel;
};

bool isPrivateV4(const std::string& address);
AddressRecord enumerateAddresses(const std::vector<platform::net::NetworkInterface>& interfaces,
                                 int port);
// The machine's interfaces; none when the system cannot list them.
std::vector<platform::net::NetworkInterface> machineInterfaces();
// What the server publishes: the authorities of the LAN URLs, then the tunnel entries.
std::vector<std::string> publishedEndpoints(const AddressRecord& addresses);

// The stored form of the peers' endpoints, "fs_direct_eps": a JSON object of peer device
// keys and arrays of endpoints. Anything unreadable loads as nothing.
std::map<std::string, std::vector<std::string>> decodeDirectEndpoints(const std::string& text);
// The empty text for no peers.
std::string encodeDirectEndpoints(const std::map<std::string, std::vector<std::string>>& peers);

}  // namespace app
