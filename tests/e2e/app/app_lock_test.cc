// The app lock in the real program under a virtual display with a real keyring (gnome-keyring
// on the test's private bus): a PIN set on the lock settings lands in the keyring, minimising
// and coming back shows the lock screen, a wrong PIN is refused, the right one opens the app,
// and the next start begins locked. Without a keyring the app opens unless a PIN was set; then
// it says so and opens once the keyring is back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <thread>

#include "commanded_program_test.h"

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRecordEntry = "tolvane.app_lock.pin_record.v1";

class AppLockTest : public CommandedProgramTest {
 protected:
  AppLockTest() {
    startUnlockedKeyring();
  }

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
    focusField(*commands_, window, field);
    run("xdotool type --delay 20 " + text);
    if (enter) run("xdotool key --clearmodifiers Return");
    std::this_thread::sleep_for(300ms);
  }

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

// A session bus of the test's own that starts no services by itself, so that a keyring runs on
// it only while the test runs one.
class AppLockWithoutKeyringTest : public ::testing::Test {
 protected:
  AppLockWithoutKeyringTest() {
    char pattern[] = "/tmp/app-lock-bus-XXXXXX";
    dir_ = mkdtemp(pattern);
    const std::string address = "unix:path=" + (dir_ / "bus").string();
    std::ofstream(dir_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>"
        << address
        << "</listen><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
           "</busconfig>\n";
    bus_ = spawn({"dbus-daemon", "--nofork", "--config-file=" + (dir_ / "bus.conf").string()});
    EXPECT_TRUE(waitUntil([&] { return fs::exists(dir_ / "bus"); }, 10s));
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (session) session_ = session;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    const char* data = std::getenv("XDG_DATA_HOME");
    support_ = fs::path(data ? data : "") / "com.orvandelconnect.skelvan";
    fs::remove_all(support_);
    fs::create_directories(support_);
  }
  ~AppLockWithoutKeyringTest() override {
    for (pid_t pid : instances()) {
      kill(pid, SIGTERM);
      if (!waitForExit(pid, 10s)) kill(pid, SIGKILL);
    }
    stopKeyring();
    if (bus_ > 0) {
      kill(bus_, SIGTERM);
      waitForExit(bus_, 5s);
    }
    if (session_) setenv("DBUS_SESSION_BUS_ADDRESS", session_->c_str(), 1);
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // `input` is written to its standard input, which then closes.
  static pid_t spawn(std::vector<std::string> argv, const std::string& input = "") {
    int in[2];
    if (pipe(in) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      close(in[0]);
      close(in[1]);
      int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 1);
      dup2(quiet, 2);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) pid = -1;
    close(in[1]);
    return pid;
  }

  // An unlocked keyring on the test's bus holding the lock record of the PIN 2468, in the
  // older form that the app still reads.
  void startKeyring() {
    keyring_ = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                      "--control-directory=" + (dir_ / "keyring").string()},
                     "pw");
    ASSERT_TRUE(waitUntil(
        [] {
          return run("gdbus call --session --dest org.freedesktop.DBus --object-path "
                     "/org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "
                     "org.freedesktop.secrets 2>/dev/null")
                     .find("true") != std::string::npos;
        },
        10s));
    const std::string salt = "0123456789abcdef0123456789abcdef";
    const std::string hash = run("printf %s '" + salt + ":2468' | sha256sum").substr(0, 64);
    int status = -1;
    run("printf %s '{\"salt\":\"" + salt + "\",\"hash\":\"" + hash +
            "\"}' | secret-tool store --label=lock xdg:schema com.orvandelconnect.skelvan name " +
            kRecordEntry,
        &status);
    EXPECT_EQ(status, 0);
  }
  void stopKeyring() {
    if (keyring_ <= 0) return;
    kill(keyring_, SIGTERM);
    if (!waitForExit(keyring_, 10s)) kill(keyring_, SIGKILL);
    keyring_ = -1;
  }

  std::string start(bool pinMarked) {
    std::ofstream(support_ / "settings.json")
        << R"({"skelvan.app.data_notice_seen.v1":true,"tolvane.app_lock.pin_exists.v1":)"
        << (pinMarked ? "true" : "false") << "}";
    commands_.emplace(dir_);
    return launchCommanded(dir_);
  }
  std::vector<std::string> command(const std::string& line) { return commands_->command(line); }
  bool shows(const std::string& text) { return commands_->shows(text, true); }

  WindowManager wm_;
  fs::path dir_;
  fs::path support_;
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
  std::optional<std::string> session_;
  std::optional<CoreCommandClient> commands_;
};

TEST_F(AppLockWithoutKeyringTest, WithoutAPinTheAppOpens) {
  ASSERT_FALSE(start(false).empty());
  command("go /app-lock");
  EXPECT_TRUE(shows("Lock on this device"));
}

TEST_F(AppLockWithoutKeyringTest, WithAPinItSaysSoUntilTheKeyringIsBack) {
  ASSERT_FALSE(start(true).empty());
  ASSERT_TRUE(shows("Retry"));
  EXPECT_TRUE(commands_->shows("The app is locked", false));
  startKeyring();
  command("tap app-lock-retry");
  EXPECT_TRUE(shows("The app is locked"));
}

}  // namespace
}  // namespace gtk_e2e
