#pragma once

// How a sync pass speaks to one peer over one way: a WebDAV client of the peer's server, at an
// address of its own for LAN, tunnel and bridge ways, at a relay's public path for the relay way.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/webdav/webdav_client.h"
#include "app/features/fileserver/peer_candidate_store.h"
#include "ui/loop/task.h"

namespace app {

class SyncWayClient {
 public:
  virtual ~SyncWayClient() = default;
  virtual ui::Task<std::optional<std::int64_t>> fetchIndexVersion(
      std::string baseUrl, WebDavDavClient::EndpointsCallback onEndpoints,
      WebDavDavClient::SlotCallback onSlot) = 0;
  virtual ui::Task<std::optional<RemoteIndex>> fetchIndex(
      std::string baseUrl, WebDavDavClient::EndpointsCallback onEndpoints,
      WebDavDavClient::SlotCallback onSlot) = 0;
  // The client the indexed sync downloads through.
  virtual std::shared_ptr<WebDavDavClient> davClient() = 0;
  // Cuts every request in flight.
  virtual void close() = 0;
};

struct SyncWayCredentials {
  std::string username;
  std::string password;
  // Empty for a relay, whose path names the device.
  std::string slotAddr;
};

using SyncWayDialer = std::function<std::shared_ptr<SyncWayClient>(const PeerCandidate& candidate,
                                                                   const SyncWayCredentials&)>;

// A sync client of the peer's WebDAV server at the candidate's base URL.
std::shared_ptr<SyncWayClient> dialWebDav(const PeerCandidate& candidate,
                                          const SyncWayCredentials& credentials);
// The same over a relay's HTTPS path, trusting these certificates instead of the system's
// trust store when given, as the relay agent does.
SyncWayDialer relayWebDavDialer(std::string trustedCaPem);

}  // namespace app
