// The app lock in the real program under a virtual display with a real keyring (gnome-keyring
// on the test's private bus): a PIN set on the lock settings lands in the keyring, minimising
// and coming back shows the lock screen, a wrong PIN is refused, the right one opens the app,
// and the next start begins locked.

#include <gtest/gtest.h>

#include <thread>

#include "core_command_client.h"
#include "core_program.h"

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRecordEntry = "tolvane.app_lock.pin_record.v1";

class AppLockTest : public ::testing::Test {
 protected:
  AppLockTest() {
    startUnlockedKeyring();
    char pattern[] = "/tmp/app-lock-e2e-XXXXXX";
    dir_ = mkdtemp(pattern);
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path support = fs::path(data ? data : "") / "com.orvandelconnect.skelvan";
    fs::create_directories(support);
    std::ofstream(support / "settings.json") << R"({"skelvan.app.data_notice_seen.v1":true})";
  }
  ~AppLockTest() override {
    stop();
    if (!HasFailure()) fs::remove_all(dir_);
  }

  std::string start() {
    commands_.emplace(dir_);
    fs::remove(dir_ / "commands");
    fs::remove(dir_ / "report");
    return launchCommanded(dir_);
  }
  void stop() {
    for (pid_t pid : instances()) {
      kill(pid, SIGTERM);
      if (!waitForExit(pid, 10s)) kill(pid, SIGKILL);
    }
  }

  std::vector<std::string> command(const std::string& line) { return commands_->command(line); }
  bool shows(const std::string& text, bool wanted = true) { return commands_->shows(text, wanted); }
  bool showsError(const std::string& error) {
    return waitUntil(
        [&] {
          auto lines = command("texts");
          return std::find(lines.begin(), lines.end(), "error " + error) != lines.end();
        },
        10s);
  }

  // Types into the field with that key, as the keyboard would.
  void type(const std::string& window, const std::string& field, const std::string& text,
            bool enter = false) {
    command("focus " + field);
    EXPECT_TRUE(waitUntil(
        [&] {
          run("xdotool windowactivate " + window + " 2>/dev/null");
          return activeWindow() == window;
        },
        10s));
    run("xdotool type --delay 20 " + text);
    if (enter) run("xdotool key --clearmodifiers Return");
    std::this_thread::sleep_for(300ms);
  }

  WindowManager wm_;
  fs::path dir_;
  std::optional<CoreCommandClient> commands_;
};

TEST_F(AppLockTest, APinFromTheSettingsLocksTheMinimisedWindowAndTheNextStart) {
  std::string window = start();
  ASSERT_FALSE(window.empty());
  command("go /app-lock");
  ASSERT_TRUE(shows("Lock on this device"));
  command("tap app-lock-switch");
  ASSERT_TRUE(shows("Change the PIN"));
  type(window, "app-lock-new-pin", "2468");
  type(window, "app-lock-pin-again", "2468");
  command("tap app-lock-save-pin");
  ASSERT_TRUE(shows("Asked at start-up and when minimising"));
  std::string record = run(std::string("secret-tool lookup name ") + kRecordEntry);
  EXPECT_NE(record.find("\"kdf\":\"scrypt:N=65536,r=8,p=1\""), std::string::npos) << record;
  EXPECT_EQ(record.find("2468"), std::string::npos);

  run("xdotool windowminimize --sync " + window);
  run("xdotool windowactivate --sync " + window + " 2>/dev/null");
  ASSERT_TRUE(shows("The app is locked"));
  EXPECT_TRUE(shows("Lock on this device", false));

  type(window, "app-lock-pin", "1357", true);
  EXPECT_TRUE(showsError("Wrong PIN"));
  type(window, "app-lock-pin", "2468", true);
  EXPECT_TRUE(shows("Lock on this device"));

  stop();
  window = start();
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(shows("The app is locked"));
}

}  // namespace
}  // namespace gtk_e2e
