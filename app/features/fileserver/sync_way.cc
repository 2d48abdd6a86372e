/*
 * Puts one shared WebDAV client behind the SyncWayClient interface. Both dialers end in the same
 * helper, which builds the client from the user name, password and slot address; they differ just
 * in the certificates they pass. The peer candidate is not read here, because the base URL arrives
 * with a fetch call instead.
 */
#include "app/features/fileserver/sync_way.h"

namespace app {

namespace {

class WebDavSyncWay : public SyncWayClient {
 public:
  explicit WebDavSyncWay(std::shared_ptr<WebDavDavClient> client) : client_(std::move(client)) {}

  ui::Task<std::optional<std::int64_t>> fetchIndexVersion(
      std::string baseUrl, WebDavDavClient::EndpointsCallback onEndpoints,
      WebDavDavClient::SlotCallback onSlot) override {
    return client_->fetchIndexVersion(std::move(baseUrl), std::move(onEndpoints),
                                      std::move(onSlot));
  }
  ui::Task<std::optional<RemoteIndex>> fetchIndex(std::string baseUrl,
                                                  WebDavDavClient::EndpointsCallback onEndpoints,
                                                  WebDavDavClient::SlotCallback onSlot) override {
    return client_->fetchIndex(std::move(baseUrl), std::move(onEndpoints), std::move(onSlot));
  }
  // Shares the very client the fetches use, so close() also acts on whatever the holder does
  // through it.
  std::shared_ptr<WebDavDavClient> davClient() override { return client_; }
  void close() override { client_->close(); }

 private:
  std::shared_ptr<WebDavDavClient> client_;
};

std::shared_ptr<SyncWayClient> dial(const SyncWayCredentials& credentials,
                                    std::string trustedCaPem) {
  WebDavClientOptions options;
  options.isSyncClient = true;
  options.requestHash = false;
  options.slotAddr = credentials.slotAddr;
  options.trustedCaPem = std::move(trustedCaPem);
  return std::make_shared<WebDavSyncWay>(
      std::make_shared<WebDavDavClient>(credentials.username, credentials.password, options));
}

}  // namespace

std::shared_ptr<SyncWayClient> dialWebDav(const PeerCandidate&,
                                          const SyncWayCredentials& credentials) {
  // The empty PEM text means no certificates of our own, which leaves the system's trust store in
  // use.
  return dial(credentials, {});
}

SyncWayDialer relayWebDavDialer(std::string trustedCaPem) {
  // The dialer owns the PEM text, so it may outlive the caller's string. It passes a copy when
  // called, which keeps the text intact for a second dial.
  return [trustedCaPem = std::move(trustedCaPem)](const PeerCandidate&,
                                                  const SyncWayCredentials& credentials) {
    return dial(credentials, trustedCaPem);
  };
}

}  // namespace app
