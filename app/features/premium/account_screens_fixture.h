#pragma once

// The account screens over a real settings file, an in-memory secret store and the service's
// stand-in on loopback, with the program's side faked.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/core/network/billing_api_service.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/fileserver/file_server_providers.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/servers/qr_scanner.h"
#include "app/l10n/app_localizations_delegate.h"
#include "app/startup_services.h"
#include "app/test_support/app_side_overrides.h"
#include "app/test_support/service_api.h"
#include "app/test_support/temp_dir.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/app/app.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/loop/future.h"
#include "ui/router/router.h"
#include "ui/testing/fake_platform.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/layout.h"

namespace app::testing {

// Opens addresses by writing them down.
class RecordingBrowser : public ExternalBrowser {
 public:
  ui::Task<void> open(std::string address) override {
    opened.push_back(std::move(address));
    co_return;
  }
  std::vector<std::string> opened;
};

// Reads the text it is given, as the camera would from a code held up to it.
class ScriptedQrScanner : public QrScanner {
 public:
  ui::Task<std::string> scan() override { co_return text; }
  std::string text;
};

class AccountScreensFixture : public ::testing::Test {
 protected:
  AccountScreensFixture() {
    store_ = std::make_shared<platform::SettingsStore>(dir_ / "settings.json");
    tester_.platform().serve("skelvan/vpn");
    tester_.platform().eventChannel("skelvan/vpn_status");
    tester_.platform().serve(ui::kClipboardChannel);
    tester_.setWindowSize({900, 1400});
  }
  // The screens go first; the tester then waits for the settings writes they left under way.
  ~AccountScreensFixture() override { tester_.pumpWidget(ui::SizedBox()); }

  void show(std::function<ui::WidgetPtr()> page) {
    router_ = std::make_unique<ui::Router>(ui::RouterConfig{
        .routes = {{"/", [page](ui::BuildContext&, const ui::RouteState&) { return page(); }}}});
    tester_.pumpWidget(ui::App({.locale = ui::Locale{"en", ""},
                                .delegates = {std::make_shared<AppLocalizationsDelegate>()},
                                .router = router_.get()}));
    settle();
  }

  // Pumps frames and real I/O until `done` holds (or a few seconds of real time pass).
  bool settleUntil(const std::function<bool()>& done) {
    return tester_.loop().runUntil([&] {
      tester_.pump();
      return done();
    });
  }
  // Lets the requests of the moment reach the stand-in and come back.
  void settle() {
    for (int i = 0; i < 20; ++i) {
      tester_.loop().runUntil([] { return false; }, std::chrono::milliseconds(10));
      tester_.pump();
    }
  }

  template <class T>
  T run(ui::Task<T> task) {
    auto future = ui::start(std::move(task));
    EXPECT_TRUE(tester_.loop().runUntil([&] { return future.isCompleted(); }));
    return future.await_resume();
  }

  RoutingRepository& repo() { return *tester_.container().read(routingRepositoryProvider); }
  bool shows(const std::string& text) { return tester_.exists(tester_.text(text)); }
  bool showsPart(const std::string& text) { return tester_.exists(tester_.textContaining(text)); }

  TempDir dir_{"account-screens"};
  test_support::FakeBillingService service_;
  std::shared_ptr<platform::FakeSecretStore> secrets_ =
      std::make_shared<platform::FakeSecretStore>();
  std::shared_ptr<RecordingBrowser> browser_ = std::make_shared<RecordingBrowser>();
  std::shared_ptr<ScriptedQrScanner> scanner_ = std::make_shared<ScriptedQrScanner>();
  ui::WidgetTester tester_{
      {.overrides = app::testing::appSideOverrides(
           store_, channel_,
           {
               billingApiServiceProvider.overrideWith([this](ui::Ref&) { return apiOf(service_); }),
               fileServerBindAddressProvider.overrideWithValue("127.0.0.1"),
               clipboardProvider.overrideWith([this](ui::Ref&) {
                 return std::make_shared<ui::Clipboard>(tester_.platform().messenger());
               }),
               externalBrowserProvider.overrideWith(
                   [this](ui::Ref&) { return std::shared_ptr<ExternalBrowser>(browser_); }),
               qrScannerProvider.overrideWith(
                   [this](ui::Ref&) { return std::shared_ptr<QrScanner>(scanner_); }),
           },
           [this] { return secrets_; })}};
  ui::MethodChannel methods_{"skelvan/vpn", tester_.platform().messenger()};
  ui::EventChannel status_{"skelvan/vpn_status", tester_.platform().messenger()};
  std::shared_ptr<VpnPlatformChannel> channel_ =
      std::make_shared<VpnPlatformChannel>(methods_, status_);
  std::shared_ptr<platform::SettingsStore> store_;
  std::unique_ptr<ui::Router> router_;
};

}  // namespace app::testing
