/*
 * Runs whole installations with a real download from a loopback server, while a scripted platform
 * plays the daemon. Waiting is done on a virtual clock, so a two-minute timeout costs little real
 * time. The fixture logs the notices as strings in events, and the tests compare that log, the
 * calls made on the channel and the file left in the folder.
 */
#include "app/core/network/linux_updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/vpn/vpn_platform_channel.h"
#include "platform/http/http_client.h"
#include "tests/support/loopback_http_server.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/loop/future.h"
#include "ui/testing/fake_platform.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using ::testing::AnyNumber;
using ::testing::Return;

constexpr const char* kVpn = "skelvan/vpn";
// 21 bytes long; the last test computes a percentage from this.
const std::string kPackage = "!<arch>\npackage bytes";

// A package site on loopback, the desktop program scripted, and the download's folder.
class LinuxUpdaterTest : public ::testing::Test {
 protected:
  LinuxUpdaterTest() {
    platform.serve(kVpn);
    // mkdtemp writes the final name into this array and creates the folder for its owner alone.
    char pattern[] = "/tmp/linux-updater-XXXXXX";
    folder = ::mkdtemp(pattern);
    server.setHandler([this](const test_support::ReceivedRequest& request) {
      // Any other path gets a 404, which the missing-package case relies on.
      if (request.target != "/p.deb") return test_support::CannedReply{404, {}, "missing"};
      return test_support::CannedReply{200, headers, kPackage};
    });
  }
  ~LinuxUpdaterTest() override { std::filesystem::remove_all(folder); }

  UpdateInfo info(std::string path = "/p.deb") {
    return UpdateInfo{.versionName = "2.2.78", .url = server.baseUrl() + path, .sha256 = "ab12"};
  }

  // Runs the installation to its end in virtual time, with the real transfer in real time.
  std::optional<std::string> apply(UpdateInfo what) {
    auto result = ui::start(applyLinuxUpdate(
        proxy, http, std::move(what),
        {.installing = [this] { events.push_back("installing"); },
         .progress =
             [this](std::optional<double> share) {
               // Cut down to whole percent, so 0.999 reads "99%"; "?" stands for an unknown share.
               events.push_back(share ? std::to_string(int(*share * 100)) + "%" : "?");
             }},
        folder, "deb"));
    // Each turn gives the sockets up to 2 ms and then moves the clock on by 1 s. The 400 turns
    // leave ample room for 120 polls a second apart.
    for (int i = 0; i < 400 && !result.isCompleted(); ++i) {
      loop.runUntil([&] { return result.isCompleted(); }, 2ms);
      if (!result.isCompleted()) loop.pump(1s);
    }
    EXPECT_TRUE(result.isCompleted());
    return result.await_resume();
  }

  // The states are given out in order, one per poll, then "pending" for ever; an empty list is a
  // daemon that never finishes. Any number of calls is allowed, as a failed download makes none.
  void daemonAnswers(const char* apply, std::vector<const char*> states) {
    EXPECT_CALL(platform.method(kVpn, "applyUpdate"), Call)
        .Times(AnyNumber())
        .WillRepeatedly(Return(ui::Value(apply)));
    auto& status = EXPECT_CALL(platform.method(kVpn, "updateStatus"), Call).Times(AnyNumber());
    for (const char* state : states) status.WillOnce(Return(ui::Value(state)));
    status.WillRepeatedly(Return(ui::Value("pending")));
  }

  // Counts from the start of the test, so a test with several runs has to subtract the earlier
  // calls.
  std::size_t calls(const std::string& method) {
    std::size_t count = 0;
    for (const auto& call : platform.calls()) count += call.method == method;
    return count;
  }

  // Spelled out instead of taken from updatePackagePath, so a change of the name there shows up as
  // a failure.
  std::filesystem::path package() const { return folder / "orvandelconnect-update.deb"; }

  // The order matters: the platform is built on the loop, the channels on the platform's messenger
  // and the proxy on the channels.
  ui::Loop loop{ui::LoopClock::virtualTime};
  ui::FakePlatform platform{loop};
  ui::MethodChannel methods{kVpn, platform.messenger()};
  ui::EventChannel status{"skelvan/vpn_status", platform.messenger()};
  VpnPlatformChannel proxy{methods, status};
  test_support::LoopbackHttpServer server{std::nullopt};
  platform::http::HttpClient http;
  test_support::HeaderList headers;
  std::filesystem::path folder;
  std::vector<std::string> events;
};

TEST_F(LinuxUpdaterTest, DownloadsForTheDaemonThenFollowsItToTheEnd) {
  // The empty state and "none" are neither success nor failure, so polling goes on: four states,
  // four polls.
  daemonAnswers("started", {"pending", "", "none", "ok"});
  EXPECT_EQ(apply(info()), std::nullopt);

  std::stringstream written;
  written << std::ifstream(package()).rdbuf();
  EXPECT_EQ(written.str(), kPackage);
  struct stat st {};
  ASSERT_EQ(::stat(package().c_str(), &st), 0);
  // The file was created with 0600, so this shows that finish() ran.
  EXPECT_EQ(st.st_mode & 07777, 0644u) << "the daemon reads it";
  struct stat dir {};
  ::stat(folder.c_str(), &dir);
  EXPECT_EQ(dir.st_mode & 0077, 0u) << "in a folder no other user can plant files in";

  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "installing");
  // The last entry is "installing"; the one before it is the final progress notice, 21 of 21
  // bytes.
  EXPECT_EQ(events[events.size() - 2], "100%") << "the size came from Content-Length";
  ASSERT_EQ(calls("applyUpdate"), 1u);
  for (const auto& call : platform.calls()) {
    if (call.method == "applyUpdate") {
      EXPECT_EQ(call.args, ui::Value(ui::Map{{"path", package().string()}, {"sha", "ab12"}}));
    }
  }
  EXPECT_EQ(calls("updateStatus"), 4u);
}

TEST_F(LinuxUpdaterTest, EveryFailureEndsTheRunWithItsReason) {
  struct Case {
    const char* name;
    std::string path;
    const char* apply;
    std::vector<const char*> states;
    std::string reason;
    // Polls expected in this run alone: none unless the daemon started, and 120 when it never
    // ends.
    std::size_t polls;
  };
  const Case cases[] = {
      {"package missing", "/gone.deb", "started", {}, "HTTP 404", 0},
      {"daemon stopped", "/p.deb", "helper unavailable", {}, "helper unavailable", 0},
      {"checksum refused", "/p.deb", "пакет не совпадает", {}, "пакет не совпадает", 0},
      {"install failed", "/p.deb", "started", {"pending", "err"}, "dpkg", 2},
      {"never ends", "/p.deb", "started", {}, "timeout", 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous row's package, so the check below speaks of this run: a 404 leaves no
    // file, while the later failures leave it in place.
    std::filesystem::remove(package());
    daemonAnswers(c.apply, c.states);
    std::size_t before = calls("updateStatus");
    EXPECT_EQ(apply(info(c.path)), c.reason);
    EXPECT_EQ(calls("updateStatus") - before, c.polls);
    EXPECT_EQ(std::filesystem::exists(package()), c.reason != "HTTP 404");
    ::testing::Mock::VerifyAndClearExpectations(&platform.method(kVpn, "applyUpdate"));
    ::testing::Mock::VerifyAndClearExpectations(&platform.method(kVpn, "updateStatus"));
  }
}

TEST_F(LinuxUpdaterTest, ADownloadThatStopsSendingFailsAfterAMinute) {
  // The daemon would succeed at once, so only the download can be what fails.
  daemonAnswers("started", {"ok"});
  server.setBehaviour(test_support::PeerBehaviour::stallMidBody);
  const auto start = loop.now();
  auto reason = apply(info());
  ASSERT_TRUE(reason);
  EXPECT_NE(*reason, "");
  // The idle limit is 60 s; the margin up to 90 s allows for the clock's steps of a second.
  EXPECT_GE(loop.now() - start, 60s);
  EXPECT_LT(loop.now() - start, 90s) << "a minute after the last byte, not never";
  EXPECT_EQ(calls("applyUpdate"), 0u) << "nothing is handed to the daemon";
  EXPECT_TRUE(std::find(events.begin(), events.end(), "installing") == events.end());
}

TEST_F(LinuxUpdaterTest, WithoutAnyKnownSizeTheProgressIsIndeterminate) {
  daemonAnswers("started", {"ok"});
  // The reply carries no length and the update names no size, so each notice has no share.
  server.setBehaviour(test_support::PeerBehaviour::untilClose);
  EXPECT_EQ(apply(info()), std::nullopt);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), "?");

  // Emptied so that the positions checked below belong to the second run.
  events.clear();
  ::testing::Mock::VerifyAndClearExpectations(&platform.method(kVpn, "updateStatus"));
  daemonAnswers("started", {"ok"});
  server.setBehaviour(test_support::PeerBehaviour::answer);
  auto small = info();
  small.size = 4;  // smaller than the package: the bar is full before the end
  EXPECT_EQ(apply(small), std::nullopt);
  // 21 bytes against a stated size of 4 make "525%": the stated size is used although the server
  // sends a length, and the share is not capped.
  EXPECT_EQ(events[events.size() - 2], std::to_string(kPackage.size() * 100 / 4) + "%");
}

}  // namespace
}  // namespace app
