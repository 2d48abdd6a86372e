/*
 * Gives a screen test a running server, a widget tester whose providers resolve to the fixture's
 * own members, and helpers that drive both from one loop. The server is up before the test body
 * starts; a test then puts files into the served folder, opens a screen and pumps until the
 * expected state shows. Several members are built from earlier ones, so the order of their
 * declarations is part of the set-up.
 */
#pragma once

// The remote browser's screens over the project's own WebDAV server on the loopback, served on
// the tester's loop, with the desktop program's side faked: file chooser, clipboard and URL
// opener. Saved files go to a download folder of the test's own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/worker_pool.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/network/billing_api_service_transport.h"
#include "app/core/webdav/webdav_server.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/servers/screen_test_app.h"
#include "app/features/webdav/webdav_browse_screen.h"
#include "app/features/webdav/webdav_client_screen.h"
#include "app/features/webdav/webdav_providers.h"
#include "app/test_support/temp_dir.h"
#include "platform/file_chooser/file_chooser.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "tests/support/fake_service/fake_billing_service.h"
#include "tests/support/test_pki.h"
#include "ui/clipboard/clipboard.h"
#include "ui/loop/future.h"
#include "ui/router/router.h"
#include "ui/testing/fake_platform.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/layout.h"

namespace app::testing {

namespace fs = std::filesystem;

// An environment variable set for one test and put back after it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied at once, because the setenv call that follows may invalidate the pointer from getenv.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // A variable that did not exist before is removed again, since an empty value is not the same as
  // none.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object, as a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

class WebDavScreensTest : public ::testing::Test {
 protected:
  static constexpr const char* kUser = "anna";
  static constexpr const char* kPassword = "pa:ss word";

  WebDavScreensTest() {
    tester.platform().serve(platform::kFileChooserChannel);
    tester.platform().serve(ui::kClipboardChannel);
    tester.platform().serve("skelvan/vpn");
    tester.setWindowSize({600, 1400});
    // Both folders must exist before the server is started on the first of them.
    fs::create_directories(root_);
    fs::create_directories(home_);
    server_ = std::make_unique<webdav::WebDavServer>(
        webdav::WebDavServerConfig{.root = root_.string(),
                                   .username = kUser,
                                   .password = kPassword,
                                   .basePort = 0,
                                   .bindAddress = "127.0.0.1",
                                   .hashes = &hashes_});
    finish(server_->start());
  }
  ~WebDavScreensTest() override {
    // Takes the screens down while the server and the members they use are still there: members
    // declared after the tester are destroyed before it.
    tester.pumpWidget(ui::SizedBox());
    tester.pump();
    finish(server_->stop());
    // Waits for this write while the temporary folder that holds settings.json still exists.
    finish(store_->setBool("test.settled", true));
  }

  // Runs the tester's loop until the task has ended and returns its value. A timeout throws,
  // because gtest's ASSERT macros work neither in a function that returns a value nor in the
  // constructor, which calls this too.
  template <class T>
  T finish(ui::Task<T> task) {
    auto result = ui::start(std::move(task));
    if (!tester.loop().runUntil([&] { return result.isCompleted(); }, std::chrono::seconds(30))) {
      throw std::logic_error("the task did not end");
    }
    return result.await_resume();
  }

  // Pumps while the server and the client talk, until `done` holds.
  void settle(const std::function<bool()>& done, const std::string& what = "") {
    // A timeout ends only this helper; the calling test goes on with its next statement.
    ASSERT_TRUE(tester.loop().runUntil(
        [&] {
          // A frame comes before each check, so `done` looks at widgets built from the latest
          // replies.
          tester.pump();
          return done();
        },
        std::chrono::seconds(20)))
        << "waited for " << what;
    tester.pump();
  }
  void settleOn(const std::string& text) {
    settle([&] { return tester.exists(tester.text(text)); }, text);
  }

  // `path` must be relative: joining an absolute path to root_ would replace root_ and write
  // outside the served folder.
  void put(const std::string& path, const std::string& bytes) {
    fs::create_directories((root_ / path).parent_path());
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the next request.
    std::ofstream(root_ / path, std::ios::binary) << bytes;
  }
  std::string url(const std::string& path = "/") const {
    // The server is configured with base port 0, so the real port has to be asked from it after
    // its start.
    return "http://127.0.0.1:" + std::to_string(server_->boundPort()) + path;
  }
  WebDavConnection connection(std::string password = kPassword) const {
    return {"c1", "Box", url("/"), kUser, std::move(password)};
  }

  // The browser for a connection, as a page over an empty one, as the connections screen
  // opens it.
  void browse(WebDavConnection c) {
    // Stored before the push, because the "/browse" route reads browsed_ when it builds its page.
    browsed_ = std::move(c);
    tester.pumpWidget(ScreenTestApp(router_));
    router_.push("/browse");
    tester.pump();
  }

  ui::FakePlatform::MethodHandler& chooser() {
    return tester.platform().method(platform::kFileChooserChannel, "openFile");
  }

  // Comes first because the paths, the environment and the stores below are built from it; for the
  // same reason it is removed last.
  TempDir dir_{"webdav-screens"};
  fs::path root_ = dir_.path() / "served";
  fs::path home_ = dir_.path() / "home";
  // Set before the tester is built and put back after it is gone, so the tester's whole life falls
  // within the test's own home folder.
  ScopedEnv homeEnv_{"HOME", home_.string()};
  ScopedEnv configEnv_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
  // The overrides reach members declared further down, such as store_ and service_, so no provider
  // may be read before the whole fixture is built.
  ui::WidgetTester tester{
      {.overrides = {
           sharedPreferencesProvider.overrideWith([this](ui::Ref&) { return store_; }),
           secretStoreProvider.overrideWith(
               [this](ui::Ref&) { return std::shared_ptr<platform::SecretStore>(secrets_); }),
           clipboardProvider.overrideWith([this](ui::Ref&) {
             return std::make_shared<ui::Clipboard>(tester.platform().messenger());
           }),
           fileChooserProvider.overrideWith([this](ui::Ref&) {
             return std::make_shared<platform::FileChooser>(tester.platform().messenger());
           }),
           platformMessengerProvider.overrideWith(
               [this](ui::Ref&) { return &tester.platform().messenger(); }),
           billingApiServiceProvider.overrideWith([this](ui::Ref&) {
             platform::http::HttpClientOptions http;
             http.trustedCaPem = test_support::testCa().certificatePem();
             return std::make_shared<BillingApiService>(BillingApiTransport::create(
                 BillingApiConfig{service_.baseUrl(), service_.baseUrl(), http}));
           }),
           ownServerConnectionProvider.overrideWith([this](ui::Ref&) { return own_; }),
       }}};
  test_support::FakeBillingService service_;
  // Empty by default, so the list shows no own server; the override returns the value held at the
  // moment the provider is built.
  std::optional<WebDavConnection> own_;
  std::shared_ptr<platform::SettingsStore> store_ =
      std::make_shared<platform::SettingsStore>(dir_.path() / "settings.json");
  std::shared_ptr<platform::FakeSecretStore> secrets_ =
      std::make_shared<platform::FakeSecretStore>();
  FileHashCache hashes_{dir_.path() / "support", WorkerPool::shared().offLoop()};
  std::unique_ptr<webdav::WebDavServer> server_;
  WebDavConnection browsed_;
  ui::Router router_{
      {.routes = {
           {"/", [](ui::BuildContext&, const ui::RouteState&) { return ui::SizedBox(); }},
           {"/browse", [this](ui::BuildContext&,
                              const ui::RouteState&) { return WebDavBrowseScreen(browsed_); }},
           {"/webdav-client",
            [](ui::BuildContext&, const ui::RouteState&) { return WebDavClientScreen(); }}}}};
};

}  // namespace app::testing
