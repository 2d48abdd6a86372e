/*
 * Lets tests drive both controllers through a provider container whose network provider returns a
 * scripted fake and whose platform calls meet gmock expectations. The constructor builds the
 * container, then installs permissive defaults: stops are accepted, both statuses read "stopped"
 * and key generation returns a fixed pair. A test changes the fields of network_ or calls
 * daemonStatus, daemonKeys or daemonStarts before acting on a controller, then checks its state
 * and the log in network_.
 */
#pragma once

// The own server controllers over the real settings store and channel proxy, with the
// program's side of the channel and the router faked.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/features/myserver/own_server_network.h"
#include "app/features/myserver/self_server_controller.h"
#include "app/features/myserver/self_server_wg_controller.h"
#include "app/features/providers/vpn_side_fixture.h"

namespace app {

// Results read in failures.
inline void PrintTo(const UpnpResult& r, std::ostream* out) {
  *out << "{ok " << r.ok << ", externalIp " << r.externalIp.value_or("-") << ", gatewayHost "
       << r.gatewayHost.value_or("-") << ", error " << r.error.value_or("-") << "}";
}

}  // namespace app

namespace app::testing {

// A home router and the internet's echo services, scripted, recording what was asked.
class FakeOwnServerNetwork : public OwnServerNetwork {
 public:
  // A gateway is found by default; set this to nullopt to script a network without one.
  std::optional<UpnpGateway> gateway =
      UpnpGateway{"http://192.168.1.1:5000/ctl/IPConn",
                  "urn:schemas-upnp-org:service:WANIPConnection:1", "192.168.1.20"};
  bool mappingAccepted = true;
  std::optional<std::string> routerAddress = "203.0.113.7";
  std::optional<std::string> echoAddress;
  std::optional<std::string> lan = "192.168.1.0/24";
  // Holds entries in call order for the methods that push here; detectHomeLanSubnet leaves none.
  std::vector<std::string> calls;

  ui::Task<std::optional<UpnpGateway>> discover() override {
    calls.push_back("discover");
    co_return gateway;
  }
  // The gateway argument is ignored. With protocol "TCP", port 443 and description "x" the entry
  // reads "add TCP 443 x".
  ui::Task<bool> addMapping(UpnpGateway, std::int64_t port, std::string description,
                            std::string protocol) override {
    calls.push_back("add " + protocol + " " + std::to_string(port) + " " + description);
    co_return mappingAccepted;
  }
  ui::Task<bool> deleteMapping(UpnpGateway, std::int64_t port, std::string protocol) override {
    calls.push_back("delete " + protocol + " " + std::to_string(port));
    co_return true;
  }
  ui::Task<std::optional<std::string>> externalIp(UpnpGateway) override {
    calls.push_back("externalIp");
    co_return routerAddress;
  }
  ui::Task<std::optional<std::string>> fetchExternalIpViaHttp() override {
    calls.push_back("echo");
    co_return echoAddress;
  }
  ui::Task<std::optional<std::string>> detectHomeLanSubnet() override { co_return lan; }
};

class MyServerFixture : public VpnSideFixture {
 protected:
  MyServerFixture() {
    auto overrides = vpnSideOverrides();
    // The aliasing constructor with an empty owner yields a pointer to network_ that owns nothing,
    // so dropping its last copy does not delete the member.
    overrides.push_back(ownServerNetworkProvider.overrideWithValue(
        std::shared_ptr<OwnServerNetwork>(std::shared_ptr<void>(), &network_)));
    container_ = std::make_unique<ui::ProviderContainer>(std::move(overrides));
    for (const char* method : {"stopSelfServer", "stopSelfServerWg"}) {
      EXPECT_CALL(platform_.method(kVpnChannel, method), Call).Times(::testing::AnyNumber());
    }
    daemonStatus("stopped");
    daemonKeys(ui::Map{{"privateKey", "priv"}, {"publicKey", "pub"}});
  }

  SelfServerController& proxy() {
    return *container().read(selfServerControllerProvider.notifier());
  }
  SelfServerWgController& wg() {
    return *container().read(selfServerWgControllerProvider.notifier());
  }
  // Returns a copy, so a state taken before an action can be compared with a later one.
  SelfServerState proxyState() { return container().read(selfServerControllerProvider); }
  SelfServerWgState wgState() { return container().read(selfServerWgControllerProvider); }

  // gmock tries the newest matching expectation first, so a later call replaces the constructor's
  // "stopped" for both servers at once.
  void daemonStatus(const char* status) {
    for (const char* method : {"selfServerStatus", "selfServerWgStatus"}) {
      EXPECT_CALL(platform_.method(kVpnChannel, method), Call)
          .Times(::testing::AnyNumber())
          .WillRepeatedly(::testing::Return(ui::Value(status)));
    }
  }
  // Repeated generation gives the same pair until this is called again with other keys.
  void daemonKeys(ui::Value keys) {
    for (const char* method : {"selfServerGenKeys", "selfServerWgGenKeys"}) {
      EXPECT_CALL(platform_.method(kVpnChannel, method), Call)
          .Times(::testing::AnyNumber())
          .WillRepeatedly(::testing::Return(keys));
    }
  }
  // The daemon's answer to a server start: success, or the error with that code.
  void daemonStarts(const char* method, std::optional<std::string> errorCode = std::nullopt) {
    // The code is captured by copy because the action runs after this method has returned.
    EXPECT_CALL(platform_.method(kVpnChannel, method), Call)
        .Times(::testing::AnyNumber())
        .WillRepeatedly([errorCode](const ui::Value&) -> ui::Value {
          if (errorCode) throw ui::PlatformException(*errorCode);
          return {};
        });
  }

  FakeOwnServerNetwork network_;
};

}  // namespace app::testing
