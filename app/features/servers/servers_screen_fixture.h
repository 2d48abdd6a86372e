/*
 * Sets up a whole server-screen test: a temporary folder holds the settings file, a store and a
 * repository read and write it, and a widget tester draws the routed screens against a fake
 * platform. A test can fill the store with the seed calls, open a screen with show, act through
 * the tester, and call settle before it looks at stored or storedText. The repository works on the
 * store, and the channels and the file chooser speak through the tester's messenger.
 */
#pragma once

// The server screens over a real settings file, with the program's side faked: the router of
// the three server routes, started on the list.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/storage/server_repository.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/servers/add_server_screen.h"
#include "app/features/servers/edit_server_screen.h"
#include "app/features/servers/screen_test_app.h"
#include "app/features/servers/server_list_screen.h"
#include "app/test_support/app_side_overrides.h"
#include "app/test_support/temp_dir.h"
#include "platform/file_chooser/file_chooser.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/loop/future.h"
#include "ui/testing/fake_platform.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/layout.h"

namespace app::testing {

class ServersScreenTest : public ::testing::Test {
 protected:
  ServersScreenTest() {
    tester.platform().serve("skelvan/vpn");
    tester.platform().eventChannel("skelvan/vpn_status");
    tester.platform().serve(platform::kFileChooserChannel);
    tester.setWindowSize({480, 2000});
  }
  ~ServersScreenTest() override {
    // This runs while the members still exist, so the screens leave the tree before the router and
    // the store go.
    tester.pumpWidget(ui::SizedBox());
    finish(store->setBool("test.settled", true));
  }

  // Runs the test's loop until the task has ended and then takes its value from the future, so a
  // plain test body can call coroutines. If the loop gives up first, a logic_error ends the wait.
  template <class T>
  T finish(ui::Task<T> task) {
    auto result = ui::start(std::move(task));
    if (!tester.loop().runUntil([&] { return result.isCompleted(); })) {
      throw std::logic_error("the task did not end");
    }
    return result.await_resume();
  }

  void seed(const std::vector<Server>& servers) { finish(repository.save(servers)); }
  void seedIds(const char* key, const std::vector<std::string>& ids) {
    finish(store->setStringList(key, ids));
  }

  void show(const std::string& location = "/servers") {
    tester.pumpWidget(ScreenTestApp(router));
    // The list is already the start location; another one is pushed over it, so going back leads
    // to the list.
    if (location != "/servers") router.push(location);
    tester.pump();
  }
  // Lets the writes under way end, and what waited for them run.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      // A frame can start writes and a finished write can ask for a frame, hence the turns of
      // both.
      tester.pump();
      finish(store->setBool("test.settled", true));
    }
    tester.pump();
  }

  std::vector<Server> stored() const { return repository.getAll(); }
  // An absent key reads as an empty string, just like a stored empty one.
  std::string storedText() const { return store->getString("skelvan.servers.v1").value_or(""); }

  // Declared first and so destroyed last, after the members that work on the file in it.
  TempDir dir{"servers-screens"};
  ui::WidgetTester tester{
      {.overrides = app::testing::appSideOverrides(
           store, channel,
           {
               fileChooserProvider.overrideWith([this](ui::Ref&) { return chooser; }),
           })}};
  std::shared_ptr<platform::SettingsStore> store =
      std::make_shared<platform::SettingsStore>(dir.path() / "settings.json");
  ServerRepository repository{*store};
  ui::MethodChannel methods{"skelvan/vpn", tester.platform().messenger()};
  ui::EventChannel status{"skelvan/vpn_status", tester.platform().messenger()};
  std::shared_ptr<VpnPlatformChannel> channel =
      std::make_shared<VpnPlatformChannel>(methods, status);
  std::shared_ptr<platform::FileChooser> chooser =
      std::make_shared<platform::FileChooser>(tester.platform().messenger());
  // Opening /servers/edit/a1 gives EditServerScreen the id a1, the part of the path that :id
  // matches.
  ui::Router router{
      {.initialLocation = "/servers",
       .routes = {{"/servers",
                   [](ui::BuildContext&, const ui::RouteState&) { return ServerListScreen(); }},
                  {"/servers/add",
                   [](ui::BuildContext&, const ui::RouteState&) { return AddServerScreen(); }},
                  {"/servers/edit/:id", [](ui::BuildContext&, const ui::RouteState& state) {
                     return EditServerScreen(state.param("id"));
                   }}}}};
};

}  // namespace app::testing
