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
  std::shared_ptr<WebDavDavClient> davClient() override { return client_; }
  void close() override { client_->close(); }

 private:
  std::shared_ptr<WebDavDavClient> client_;
};

}  // namespace

std::shared_ptr<SyncWayClient> dialWebDav(const PeerCandidate&,
                                          const SyncWayCredentials& credentials) {
  WebDavClientOptions options;
  options.isSyncClient = true;
  options.requestHash = false;
  options.slotAddr = credentials.slotAddr;
  return std::make_shared<WebDavSyncWay>(
      std::make_shared<WebDavDavClient>(credentials.username, credentials.password, options));
}

}  // namespace app
