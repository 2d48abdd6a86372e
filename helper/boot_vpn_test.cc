/*
 * Checks the boot profile's format, its storage and the worker that restarts the tunnel. The
 * storage and worker tests share a fixture with a temporary directory, and a fake tunnel stands in
 * for the four functions BootVpn is given. The worker runs on its own thread with a 10 ms period,
 * so tests poll for its effects rather than expect them at once. Where a test reads the fake's
 * records without its mutex, it either destroys the BootVpn first, which joins the worker, or has
 * no worker start in play.
 */
#include "boot_vpn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace skelvan {
namespace {

// Builds a request whose count fits its config: "{}" gives "START\nOWNER=slot-7\nCONFIG=2\n{}".
// Another head tests the first line alone.
std::string startText(const std::string& config, const std::string& head = "START\n") {
  return head + "OWNER=slot-7\nCONFIG=" + std::to_string(config.size()) + "\n" + config;
}

TEST(ValidBootStartTest, Cases) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The counts cover a wrong one, zero, a missing newline, no digits and a stray letter. Leading
  // zeros pass up to eight digits, and a ninth is refused although the value is still 2. In the
  // last case CONFIG= does not begin a line.
  const std::vector<Case> cases = {
      {startText("{}"), true},
      {startText("{}", "start\n"), true},
      {startText("{}", "Start\n"), false},
      {"START\nCONFIG=3\n{}", false},
      {"START\nCONFIG=0\n", false},
      {"START\nCONFIG=2", false},
      {"START\nCONFIG=\n{}", false},
      {"START\nCONFIG=2x\n{}", false},
      {"START\nCONFIG=00000002\n{}", true},
      {"START\nCONFIG=000000002\n{}", false},
      {"STARTCONFIG=2\n{}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ValidBootStart(c.text), c.valid);
  }
}

TEST(ValidBootStartTest, SizeLimitIsSixteenMebibytes) {
  // The head takes 6 + 7 + 8 + 1 = 22 bytes, and 22 + 16777194 = 16777216, exactly the limit.
  const std::string text = "START\nCONFIG=16777194\n" + std::string(16777194, 'x');
  ASSERT_EQ(text.size(), kMaxBootProfile);
  EXPECT_TRUE(ValidBootStart(text));
  // One byte more, with a count that still matches, so only the size check can refuse it.
  const std::string over = "START\nCONFIG=16777195\n" + std::string(16777195, 'x');
  EXPECT_FALSE(ValidBootStart(over));
}

class BootProfileTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/boot-vpn-test-XXXXXX";
    dir = ::mkdtemp(tmpl);
    // The boot folder is not created here, which leaves that to SaveBootProfile or to the test.
    profile = dir + "/boot/vpn-start";
  }
  void TearDown() override { fs::remove_all(dir); }

  static mode_t modeOf(const fs::path& path) {
    struct stat st {};
    // A path that cannot be examined gives 0, which matches none of the expected modes.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }

  std::string dir;
  fs::path profile;
};

TEST_F(BootProfileTest, SaveIsPrivateAndReplacesAnInterruptedSave) {
  fs::create_directories(profile.parent_path());
  // Without the unlink in SaveBootProfile this leftover would make its exclusive open fail.
  std::ofstream(profile.string() + ".tmp") << "left by an interrupted save";
  EXPECT_EQ(SaveBootProfile(profile, startText("{}")), "");
  EXPECT_EQ(LoadBootProfile(profile), startText("{}"));
  EXPECT_EQ(modeOf(profile), 0600u);
  EXPECT_EQ(modeOf(profile.parent_path()), 0700u);
  EXPECT_FALSE(fs::exists(profile.string() + ".tmp"));
}

TEST_F(BootProfileTest, EmptyTextRemovesAndAMissingFileIsNoError) {
  EXPECT_EQ(SaveBootProfile(profile, startText("{}")), "");
  EXPECT_EQ(SaveBootProfile(profile, ""), "");
  EXPECT_FALSE(fs::exists(profile));
  EXPECT_EQ(SaveBootProfile(profile, ""), "");
}

TEST_F(BootProfileTest, FolderThatCannotBeMadeIsReported) {
  // A plain file under the folder's name makes create_directories fail, even for root, whom
  // permission bits would not stop.
  std::ofstream(dir + "/boot") << "a file where the folder belongs";
  EXPECT_EQ(SaveBootProfile(profile, startText("{}")), "boot_profile_directory_failed");
}

TEST_F(BootProfileTest, InvalidOrEmptyStoredProfilesLoadAsNothing) {
  fs::create_directories(profile.parent_path());
  // The empty file fails the size check; the other one promises 3 bytes but holds 2.
  for (const std::string& content : {std::string(), std::string("START\nCONFIG=3\n{}")}) {
    std::ofstream(profile, std::ios::trunc) << content;
    EXPECT_EQ(LoadBootProfile(profile), "");
  }
  EXPECT_EQ(LoadBootProfile(dir + "/missing"), "");
}

// Tunnel functions that record what the boot-time VPN object asks of them.
struct FakeTunnel {
  // Guards the fields below, which the worker and the test's thread both reach through the
  // functions.
  std::mutex mutex;
  std::string status = "disconnected";
  std::string startResult;
  std::vector<std::string> starts;
  int stops = 0;
  std::vector<std::string> logs;

  // The functions capture this object, so it must outlive the BootVpn; the tests declare the
  // tunnel first for that reason.
  std::unique_ptr<BootVpn> make(const fs::path& profile) {
    return std::make_unique<BootVpn>(
        profile,
        [this](const std::string& text) {
          std::lock_guard lock(mutex);
          starts.push_back(text);
          // Leaving "disconnected" is what stops the worker from starting again on its next round.
          // A failed start keeps the old status and so is retried.
          if (startResult.empty()) status = "connecting";
          return startResult;
        },
        [this] {
          std::lock_guard lock(mutex);
          ++stops;
          status = "disconnected";
        },
        [this] {
          std::lock_guard lock(mutex);
          return status;
        },
        [this](const std::string& line) {
          std::lock_guard lock(mutex);
          logs.push_back(line);
        },
        10ms);
  }

  size_t startCount() {
    std::lock_guard lock(mutex);
    return starts.size();
  }
  void set(const std::string& newStatus) {
    std::lock_guard lock(mutex);
    status = newStatus;
  }
};

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST_F(BootProfileTest, StoredProfileStartsAtOnceAndRestartsAfterAFailure) {
  ASSERT_EQ(SaveBootProfile(profile, startText("{}")), "");
  FakeTunnel tunnel;
  auto boot = tunnel.make(profile);
  ASSERT_TRUE(eventually([&] { return tunnel.startCount() == 1; }));
  EXPECT_EQ(boot->getCommand(), "OK\n1\nslot-7");
  tunnel.set("error");
  ASSERT_TRUE(eventually([&] { return tunnel.startCount() == 2; }));
  // Joins the worker, so the two vectors can be read without the mutex.
  boot.reset();
  EXPECT_EQ(tunnel.starts, (std::vector<std::string>{startText("{}"), startText("{}")}));
  EXPECT_EQ(tunnel.logs, (std::vector<std::string>{"boot VPN: started", "boot VPN: started"}));
}

TEST_F(BootProfileTest, FailingStartIsRetriedAndLogged) {
  ASSERT_EQ(SaveBootProfile(profile, startText("{}")), "");
  FakeTunnel tunnel;
  tunnel.startResult = "launch sing-box failed";
  auto boot = tunnel.make(profile);
  ASSERT_TRUE(eventually([&] { return tunnel.startCount() >= 2; }));
  boot.reset();
  EXPECT_EQ(tunnel.logs.front(), "boot VPN: retry after failure");
}

TEST_F(BootProfileTest, UserStopKeepsTheTunnelDownUntilEnabledAgain) {
  ASSERT_EQ(SaveBootProfile(profile, startText("{}")), "");
  FakeTunnel tunnel;
  auto boot = tunnel.make(profile);
  ASSERT_TRUE(eventually([&] { return tunnel.startCount() == 1; }));
  EXPECT_EQ(boot->stopCommand(), "OK\n");
  // About six worker periods, enough for an unwanted restart to show.
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(tunnel.startCount(), 1u);
  // Enabling clears the user's stop. The first line of the payload is the command name, and only
  // the text after it is the value.
  EXPECT_EQ(boot->setCommand("BOOTVPNSET\n1"), "OK\n");
  EXPECT_TRUE(eventually([&] { return tunnel.startCount() == 2; }));
}

TEST_F(BootProfileTest, CommandsWithoutAProfile) {
  FakeTunnel tunnel;
  auto boot = tunnel.make(profile);
  EXPECT_EQ(boot->getCommand(), "OK\n0\n");
  EXPECT_EQ(boot->setCommand("BOOTVPNSET\n1"), "ERR\nconnect_before_enabling_boot_vpn");
  // The extra byte makes the count 2 disagree with the 3 bytes that follow.
  EXPECT_EQ(boot->startCommand(startText("{}") + "x"), "ERR\ninvalid_boot_profile");
  EXPECT_EQ(tunnel.startCount(), 0u);

  EXPECT_EQ(boot->startCommand(startText("{}")), "OK\n");
  EXPECT_FALSE(fs::exists(profile)) << "stored while boot-time VPN is off";
  boot->controllerClosed();
  EXPECT_EQ(tunnel.stops, 1);

  // The request from the START above is still remembered, so enabling can store it although the
  // tunnel was stopped meanwhile.
  EXPECT_EQ(boot->setCommand("BOOTVPNSET\n1"), "OK\n");
  EXPECT_EQ(LoadBootProfile(profile), startText("{}"));
  boot->controllerClosed();
  EXPECT_EQ(tunnel.stops, 1) << "boot-time VPN keeps the tunnel";

  EXPECT_EQ(boot->setCommand("BOOTVPNSET\n0"), "OK\n");
  EXPECT_FALSE(fs::exists(profile));
  // Turning the option off deletes the file but not the remembered request, hence the owner in the
  // reply.
  EXPECT_EQ(boot->getCommand(), "OK\n0\nslot-7");
}

TEST_F(BootProfileTest, StartThatCannotBeStoredStartsNothing) {
  ASSERT_EQ(SaveBootProfile(profile, startText("{}")), "");
  FakeTunnel tunnel;
  auto boot = tunnel.make(profile);
  ASSERT_TRUE(eventually([&] { return tunnel.startCount() == 1; }));
  // Replacing the folder with a file makes the next save fail while the option stays on.
  fs::remove_all(profile.parent_path());
  std::ofstream(dir + "/boot") << "a file where the folder belongs";
  EXPECT_EQ(boot->startCommand(startText("[]")), "ERR\nboot_profile_directory_failed");
  EXPECT_EQ(tunnel.startCount(), 1u);
  // The refused request did not replace the remembered one.
  EXPECT_EQ(boot->getCommand(), "OK\n1\nslot-7");
}

}  // namespace
}  // namespace skelvan
