// The settings screen in the real program under a virtual display: its switches' keys are in
// the settings file after a restart, launch at system startup writes a valid autostart entry and
// takes it away again, the boot-time VPN without a helper daemon says it could not be saved and
// the logs page has nothing to show, and a language picked in the sheet changes the whole app at
// once; the system row takes the stored language away.

#include <gtest/gtest.h>

#include "commanded_program_test.h"

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;

class SettingsProgramTest : public CommandedProgramTest {
 protected:
  SettingsProgramTest() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    autostart_ = fs::path(config ? config : "") / "autostart" / "orvandelconnect.desktop";
  }

  std::string openSettings() {
    std::string window = start();
    command("go /settings");
    return window;
  }
  std::string settings() { return readAll(support_ / "settings.json"); }
  bool stored(const std::string& pair) {
    return waitUntil([&] { return settings().find(pair) != std::string::npos; }, 10s);
  }

  fs::path autostart_;
};

TEST_F(SettingsProgramTest, SwitchesOutliveARestartAndTheLanguageChangesTheWholeApp) {
  ASSERT_FALSE(openSettings().empty());
  ASSERT_TRUE(shows("Settings"));
  const std::vector<std::string> switched{
      "\"skelvan.app.launch_on_boot.v1\":true", "\"skelvan.routing.kill_switch.v1\":true",
      "\"skelvan.app.beta_channel.v1\":true", "\"fb_show_hidden\":true"};
  for (const char* key : {"settings-launch-on-boot", "settings-kill-switch", "settings-beta",
                          "settings-hidden-files"}) {
    command(std::string("tap ") + key);
  }
  for (const auto& pair : switched) EXPECT_TRUE(stored(pair)) << pair << "\n" << settings();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(autostart_); }, 10s));
  int status = -1;
  std::string complaints = run("desktop-file-validate '" + autostart_.string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << complaints;

  stop();
  ASSERT_FALSE(openSettings().empty());
  ASSERT_TRUE(shows("Settings"));
  for (const auto& pair : switched) EXPECT_NE(settings().find(pair), std::string::npos) << pair;

  command("tap settings-launch-on-boot");
  EXPECT_TRUE(stored("\"skelvan.app.launch_on_boot.v1\":false"));

  // No helper daemon runs for this program.
  command("tap settings-boot-vpn");
  EXPECT_TRUE(
      shows("Could not save the setting. Check the VPN connection and system helper, "
            "then try again."));
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(autostart_); }, 10s)) << "the entry goes";

  command("tap settings:/logs");
  EXPECT_TRUE(shows("No logs yet. Try connecting the VPN and come back here."))
      << "nothing to show without the daemon";
  command("go /settings");

  command("tap settings-language");
  command("tap language:de");
  EXPECT_TRUE(shows("Einstellungen")) << "the title, in German at once";
  EXPECT_TRUE(stored("\"skelvan.app.locale.v1\":\"de\""));
  command("tap settings-language");
  command("tap language:system");
  EXPECT_TRUE(shows("Settings"));
  EXPECT_TRUE(
      waitUntil([&] { return settings().find("skelvan.app.locale.v1") == std::string::npos; }, 10s))
      << settings();
}

}  // namespace
}  // namespace gtk_e2e
