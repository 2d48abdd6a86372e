#pragma once

// The file server screens over the slot's real file server on loopback: the service's API
// stand-in (which knows the slot's account), a settings store and a folder in a temp folder,
// and the desktop's file chooser and clipboard as the tester's fake program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/fileserver/active_file_server.h"
#include "app/features/fileserver/file_server_providers.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/l10n/app_localizations_delegate.h"
#include "app/test_support/app_side_overrides.h"
#include "app/test_support/service_api.h"
#include "app/test_support/temp_dir.h"
#include "platform/file_chooser/file_chooser.h"
#include "platform/http/http_client.h"
#include "platform/program_output.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "tests/support/fake_service/fake_billing_service.h"
#include "tests/support/test_pki.h"
#include "ui/app/app.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/clipboard/clipboard.h"
#include "ui/loop/future.h"
#include "ui/router/router.h"
#include "ui/testing/fake_platform.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/scroll.h"
#include "ui/widgets/structure.h"

namespace app::testing {

inline int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

class FileServerScreenFixture : public ::testing::Test {
 protected:
  static constexpr const char* kSlot = test_support::kKnownClientId;

  FileServerScreenFixture() {
    // A slot's default folder goes into the home folder: this test's own.
    if (const char* home = std::getenv("HOME")) oldHome_ = home;
    ::setenv("HOME", (dir_.path() / "home").c_str(), 1);
    std::filesystem::create_directories(folder_);
    service_.setJsonReply("GET", std::string("/app/fs-relays"), 200, "[]");
    finish(store_->setString("skelvan.accounts.active.v1", kSlot));
    finish(store_->setString("skelvan.accounts.legacy_client_id.v1", kSlot));
    finish(store_->setString("skelvan.provisioning.client_id.v1", kSlot));
    tester_.platform().serve(platform::kFileChooserChannel);
    tester_.platform().serve(ui::kClipboardChannel);
    tester_.platform().serve("skelvan/vpn");
  }
  ~FileServerScreenFixture() override {
    tester_.pumpWidget(ui::SizedBox());
    tester_.pump();
    if (oldHome_) ::setenv("HOME", oldHome_->c_str(), 1);
  }

  template <class T>
  T finish(ui::Task<T> task) {
    auto future = ui::start(std::move(task));
    EXPECT_TRUE(tester_.loop().runUntil([&] { return future.isCompleted(); }));
    return future.await_resume();
  }

  void show(std::function<ui::WidgetPtr()> screen) {
    tester_.setWindowSize({900, 2400});
    router_ = std::make_unique<ui::Router>(ui::RouterConfig{
        .initialLocation = "/",
        .routes = {
            {"/", [screen](ui::BuildContext&, const ui::RouteState&) { return screen(); }}}});
    tester_.pumpWidget(ui::App(
        {.delegates = {std::make_shared<AppLocalizationsDelegate>()}, .router = router_.get()}));
    settle();
  }

  // Frames, and the real I/O under way, until `done` holds.
  bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 100; ++i) {
      tester_.pump();
      if (done()) return true;
      // Real I/O (the service, the server, curl) for a while, then what it changed is drawn.
      tester_.loop().runUntil(done, std::chrono::milliseconds(50));
      tester_.pump(std::chrono::milliseconds(10));
    }
    return done();
  }
  void settle() {
    waitFor([this] { return !tester_.loop().hasWorkInFlight(); });
    tester_.pump(std::chrono::milliseconds(100));
    tester_.pump();
  }

  std::shared_ptr<FileServerController> controller() {
    return tester_.container().read(fileServerControllerProvider(kSlot));
  }

  // A running server on a free port, serving the test's folder.
  void runServer() {
    auto c = controller();
    finish(c->setRoot(folder_.string()));
    finish(c->setPort(freePort()));
    if (!c->state().running) finish(c->start());
    ASSERT_TRUE(c->state().running);
  }

  // What curl prints with these arguments, the loop running meanwhile so that the server (and
  // the relay agents) can answer.
  std::string curl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"/usr/bin/curl", "-s"});
    return finish([](std::vector<std::string> argv) -> ui::Task<std::string> {
      platform::ProgramOutput curl(argv);
      std::string out;
      std::array<char, 256> buffer;
      while (std::size_t n = co_await curl.read(buffer)) out.append(buffer.data(), n);
      co_return out;
    }(std::move(arguments)));
  }

  // The HTTP status curl sees for a PROPFIND of the root with these credentials.
  std::string propfind(int port, const std::string& user, const std::string& password) {
    return curl({"-o", "/dev/null", "-w", "%{http_code}", "-X", "PROPFIND", "-H", "Depth: 0", "-u",
                 user + ":" + password, "http://127.0.0.1:" + std::to_string(port) + "/"});
  }

  std::vector<test_support::ReceivedRequest> fsSettingsPosts() {
    std::vector<test_support::ReceivedRequest> found;
    for (const auto& r : service_.server().requests()) {
      if (r.method == "POST" && r.target == std::string("/app/account/") + kSlot + "/fs-settings") {
        found.push_back(r);
      }
    }
    return found;
  }

  TempDir dir_{"file-server-panel"};
  std::filesystem::path folder_ = dir_.path() / "shared";
  test_support::FakeBillingService service_;
  ui::WidgetTester tester_{
      {.overrides = app::testing::appSideOverrides(
           store_, channel_,
           {
               testCaHttpClient(),
               billingApiServiceProvider.overrideWith(
                   [this](ui::Ref&) { return app::testing::apiOf(service_); }),
               shareTargetInstallerProvider.overrideWith([this](ui::Ref&) {
                 return std::function<void(const std::string&)>(
                     [this](const std::string& root) { sendToScriptRoots_.push_back(root); });
               }),
               fileServerRelaySetupProvider.overrideWith([this](ui::Ref&) {
                 return FileServerRelaySetup{{test_support::testCa().certificatePem()}, relay_};
               }),
               fileServerBindAddressProvider.overrideWith(
                   [](ui::Ref&) { return std::string("127.0.0.1"); }),
               clipboardProvider.overrideWith([this](ui::Ref&) {
                 return std::make_shared<ui::Clipboard>(tester_.platform().messenger());
               }),
               platformMessengerProvider.overrideWith(
                   [this](ui::Ref&) { return &tester_.platform().messenger(); }),
               fileChooserProvider.overrideWith([this](ui::Ref&) {
                 return std::make_shared<platform::FileChooser>(tester_.platform().messenger());
               }),
           },
           [this] { return secrets_; })}};
  std::shared_ptr<platform::SettingsStore> store_ =
      std::make_shared<platform::SettingsStore>(dir_ / "settings.json");
  std::shared_ptr<platform::SecretStore> secrets_ = std::make_shared<platform::FakeSecretStore>();
  ui::MethodChannel methods_{"skelvan/vpn", tester_.platform().messenger()};
  ui::EventChannel events_{"skelvan/vpn_status", tester_.platform().messenger()};
  std::shared_ptr<VpnPlatformChannel> channel_ =
      std::make_shared<VpnPlatformChannel>(methods_, events_);
  // Relay agents knock only at a port on loopback where nothing listens, unless a test puts
  // its relay stand-in here before the slot's file server is first asked for.
  std::string relay_ = "127.0.0.1:1";
  std::unique_ptr<ui::Router> router_;
  std::optional<std::string> oldHome_;
  // The folders the "send to" script was installed for, in order.
  std::vector<std::string> sendToScriptRoots_;
};

}  // namespace app::testing
