/*
 * Carries out the router and address lookups with real network traffic. Each router call builds a
 * UpnpClient of its own, so nothing is kept between calls and the caller has to hand the gateway
 * found by discover back to the later ones. The lookups that need no router go to free functions
 * of the same names. The echo service list is fixed when the provider builds the object.
 */
#include "app/features/myserver/own_server_network.h"

#include "app/features/myserver/upnp_client.h"

namespace app {
namespace {

class SystemOwnServerNetwork : public OwnServerNetwork {
 public:
  explicit SystemOwnServerNetwork(std::vector<std::string> echoServices)
      : echoServices_(std::move(echoServices)) {}

  ui::Task<std::optional<UpnpGateway>> discover() override {
    // A local of the coroutine, so the client stays alive across the suspension until discover has
    // finished.
    UpnpClient client;
    co_return co_await client.discover();
  }
  ui::Task<bool> addMapping(UpnpGateway gateway, std::int64_t port, std::string description,
                            std::string protocol) override {
    UpnpClient client;
    co_return co_await client.addMapping(std::move(gateway), port, std::move(description),
                                         std::move(protocol));
  }
  ui::Task<bool> deleteMapping(UpnpGateway gateway, std::int64_t port,
                               std::string protocol) override {
    UpnpClient client;
    co_return co_await client.deleteMapping(std::move(gateway), port, std::move(protocol));
  }
  ui::Task<std::optional<std::string>> externalIp(UpnpGateway gateway) override {
    UpnpClient client;
    co_return co_await client.externalIp(std::move(gateway));
  }
  ui::Task<std::optional<std::string>> fetchExternalIpViaHttp() override {
    co_return co_await app::fetchExternalIpViaHttp(echoServices_);
  }
  ui::Task<std::optional<std::string>> detectHomeLanSubnet() override {
    // The app:: prefix matters: without it the name would find this method, which would then await
    // itself without end.
    co_return co_await app::detectHomeLanSubnet();
  }

 private:
  std::vector<std::string> echoServices_;
};

}  // namespace

const ui::Provider<std::vector<std::string>> externalIpEchoServicesProvider([](ui::Ref&) {
  return std::vector<std::string>{"https://api.ipify.org", "https://ifconfig.me/ip"};
});

const ui::Provider<std::shared_ptr<OwnServerNetwork>> ownServerNetworkProvider(
    [](ui::Ref& ref) -> std::shared_ptr<OwnServerNetwork> {
      return std::make_shared<SystemOwnServerNetwork>(ref.watch(externalIpEchoServicesProvider));
    });

}  // namespace app
