/*
 * Checks the settings holders against the fixture's repository, store and mocked platform channel.
 * The tests change a setting through its notifier, then compare what the provider publishes with
 * what the repository or the raw store holds. Calls to the program are intercepted, which lets one
 * test look at the state in the middle of a change and another prove that a failed write sends
 * nothing.
 */
#include "app/features/providers/app_settings_providers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/features/providers/vpn_side_fixture.h"

namespace app {
namespace {

using ::testing::Invoke;
using ::testing::Throw;
using ui::Map;
using ui::Value;

class AppSettingsProvidersTest : public testing::VpnSideFixture {};

// Only the third slot gets a label, so the returned list shows both forms of name: the bare id for
// the second slot and the label for the third.
TEST_F(AppSettingsProvidersTest, ExclusiveAutoConnectTurnsTheOtherSlotsOff) {
  std::string second = addInactiveSlot();
  std::string third = addInactiveSlot();
  finish(repo().updateSlotMeta(third, "third@example.com"));
  for (const auto& slot : {second, third}) {
    // Written under each slot's own key, past the notifier, so that two slots can be on at once
    // before the exclusive call.
    finish(
        store().setBool(repo().scopedKeyFor("skelvan.app.auto_connect_on_launch.v1", slot), true));
  }

  auto autoConnect = container().read(autoConnectOnLaunchProvider.notifier());
  // The active slot is still off although both others are on, which shows that the flag is read
  // per slot.
  EXPECT_FALSE(container().read(autoConnectOnLaunchProvider));
  auto turnedOff = run(autoConnect->enableExclusive());
  EXPECT_EQ(turnedOff, (std::vector<std::string>{second, "third@example.com"}));
  EXPECT_TRUE(container().read(autoConnectOnLaunchProvider));
  EXPECT_TRUE(repo().getAutoConnectOnLaunch());

  run(autoConnect->set());
  EXPECT_FALSE(container().read(autoConnectOnLaunchProvider));
  EXPECT_FALSE(repo().getAutoConnectOnLaunch());
}

TEST_F(AppSettingsProvidersTest, PerSlotFlagsFollowTheActiveSlot) {
  std::string other = addInactiveSlot();
  run(container().read(remoteAccessAutoStartProvider.notifier())->set(true));
  EXPECT_TRUE(container().read(remoteAccessAutoStartProvider));
  run(container().read(autoConnectOnLaunchProvider.notifier())->enableExclusive());

  // The repository's switch alone does not reach the providers; setting the id on the next line
  // makes both flags build again for the other slot.
  finish(repo().switchActiveSlot(other));
  container().read(activeSlotIdProvider.notifier())->setState(other);
  EXPECT_FALSE(container().read(remoteAccessAutoStartProvider));
  EXPECT_FALSE(container().read(autoConnectOnLaunchProvider));
}

TEST_F(AppSettingsProvidersTest, ThemeModeIsStoredByName) {
  auto theme = container().read(appThemeModeProvider.notifier());
  EXPECT_EQ(container().read(appThemeModeProvider), ui::ThemeMode::system);
  run(theme->set(ui::ThemeMode::dark));
  EXPECT_EQ(store().getString("skelvan.app.theme_mode.v1"), "dark");
  EXPECT_EQ(container().read(appThemeModeProvider), ui::ThemeMode::dark);
  run(theme->set(ui::ThemeMode::system));
  // Choosing `system` leaves no entry at all, so the absent key and the default read the same.
  EXPECT_FALSE(store().containsKey("skelvan.app.theme_mode.v1"));
  EXPECT_EQ(container().read(appThemeModeProvider), ui::ThemeMode::system);
}

// Runs one sequence over the three settings that share a template. The checks inside the mocked
// call see the moment between storing and publishing, which the final state could not show.
TEST_F(AppSettingsProvidersTest, ProgramSettingsAreStoredThenToldThenPublished) {
  struct Case {
    const char* method;
    std::function<ui::Task<void>(bool)> set;
    std::function<bool()> stored;
    std::function<bool()> published;
  } cases[] = {
      {"setLaunchOnBoot",
       [&](bool on) { return container().read(launchOnBootProvider.notifier())->set(on); },
       [&] { return repo().getLaunchOnBoot(); },
       [&] { return container().read(launchOnBootProvider); }},
      {"setLaunchMinimized",
       [&](bool on) { return container().read(launchMinimizedProvider.notifier())->set(on); },
       [&] { return repo().getLaunchMinimized(); },
       [&] { return container().read(launchMinimizedProvider); }},
      {"setShowNotification",
       [&](bool on) { return container().read(showNotificationProvider.notifier())->set(on); },
       [&] { return repo().getShowNotification(); },
       [&] { return container().read(showNotificationProvider); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.method);
    // The opposite of the current value, so the change is visible whatever the default is: from
    // false, the call must carry true while the store already says true and the provider still
    // says false.
    bool target = !c.published();
    EXPECT_CALL(platform_.method(testing::kVpnChannel, c.method), Call)
        .WillOnce(Invoke([&](const Value& args) -> Value {
          EXPECT_EQ(args, Value(Map{{"value", target}}));
          EXPECT_EQ(c.stored(), target) << "stored before the program is told";
          EXPECT_NE(c.published(), target) << "published after";
          // The program has no handler for some of them; that changes nothing.
          throw ui::MissingPluginException();
        }));
    // Completes although the mocked call throws, so the new value is published even when the
    // program does not know the method.
    run(c.set(target));
    EXPECT_EQ(c.published(), target);
  }
}

TEST_F(AppSettingsProvidersTest, FailedWriteTellsNobody) {
  // With its directory gone the store cannot write, so `set` throws at its first await and reaches
  // neither the channel nor `setState`.
  std::filesystem::remove_all(dir());
  EXPECT_THROW(run(container().read(launchOnBootProvider.notifier())->set(true)),
               std::system_error);
  EXPECT_FALSE(container().read(launchOnBootProvider));
  EXPECT_TRUE(callsOf("setLaunchOnBoot").empty());
  std::filesystem::create_directories(dir());
}

TEST_F(AppSettingsProvidersTest, BootVpnStateCarriesTheChannelsError) {
  EXPECT_CALL(platform_.method(testing::kVpnChannel, "getBootVpn"), Call)
      .WillOnce(Throw(ui::PlatformException("boot_vpn_failed", "VPN boot option failed")));
  auto future = container().read(bootVpnProvider.future());
  // Waits for completion of either kind; here the future completes with the channel's exception,
  // which the provider then holds as its error.
  loop_.runUntil([&] { return future.isCompleted(); });
  EXPECT_TRUE(container().read(bootVpnProvider).hasError());
  // Reading the state, even with a failure, leaves the busy flag alone.
  EXPECT_FALSE(container().read(bootVpnBusyProvider));
}

}  // namespace
}  // namespace app
