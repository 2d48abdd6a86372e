/*
 * Drives the start-up connection loop against a fake VPN channel and a loop whose timers move only
 * when pumped. The tests change the settings, the selected server or the channel's answers, start
 * the loop, and step through its waits and polls. They judge it by the calls that reached the
 * channel, the lines it logged and the pending and succeeded providers. Timers need pump, while
 * channel answers and store writes need a wait in real time, so the two alternate.
 */
#include "app/startup_autoconnect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_side_fixture.h"
#include "ui/channels/channel_errors.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using ::testing::Return;
using ::testing::Throw;

// These texts and the waits below repeat those of the loop word for word, so a change there must
// be made here too.
constexpr const char* kMissingSelection = "startup: defaultServerId=null; повторю проверку без UI";
constexpr const char* kNotConfirmed = "startup: VPN не подтвердил connecting; повторю попытку";
constexpr const char* kPermission = "startup: VPN-разрешение ожидает действия пользователя";
constexpr const char* kBootVpn = "startup: системная boot-служба уже управляет VPN";
constexpr std::array<std::chrono::seconds, 7> kWaits{3s, 5s, 8s, 13s, 20s, 30s, 60s};

// Starts from the case in which the loop does connect: one server, selected as the default, and
// auto-connect on for the active slot. Tests then take away or alter what they need.
class StartupAutoconnectTest : public testing::VpnSideFixture {
 protected:
  StartupAutoconnectTest() {
    addServers({testing::nlServer()});
    finish(repo().setDefaultServerId("nl"));
    finish(repo().enableAutoConnectOnLaunchExclusive());
  }

  void start() { startVpnAutoconnectBeforeUi(container()); }

  bool pending() { return container().read(vpnStartupAutoconnectPendingProvider); }
  bool succeeded() { return container().read(vpnStartupAutoconnectSucceededProvider); }

  // Waits, in real time, for the work that is not on a timer: channel answers, store writes.
  bool until(const std::function<bool()>& done) { return loop_.runUntil(done, 3s); }
  bool callsReach(const char* method, std::size_t count) {
    return until([&] { return callsOf(method).size() >= count; });
  }
  // Pending drops as the last act of the loop, so the result and the log are complete once this
  // returns true.
  bool ended() {
    return until([&] { return !pending(); });
  }

  // The six polls after a connect, none of which sees the tunnel up.
  void pollsFail() {
    // Counts from the calls made so far, since the status stream and the check before the connect
    // ask for the status as well.
    auto before = callsOf("getStatus").size();
    for (std::size_t poll = 1; poll <= 6; ++poll) {
      // Pumped one gap at a time: the next 2 s delay begins only after the previous answer has
      // come, so a single pump of 12 s would run ahead of timers not yet set.
      loop_.pump(2s);
      ASSERT_TRUE(callsReach("getStatus", before + poll)) << "poll " << poll;
    }
  }

  // Checks the tag of every line on the way, so tests need compare the messages alone.
  std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    for (const auto& call : callsOf("appLog")) {
      EXPECT_EQ(call.args.asMap().find("tag")->asString(), "AutoConnect");
      lines.push_back(call.args.asMap().find("msg")->asString());
    }
    return lines;
  }
};

TEST_F(StartupAutoconnectTest, StaysAwayWhenTheSettingIsOff) {
  // Takes back what the fixture's constructor switched on.
  finish(repo().setAutoConnectOnLaunch());
  start();
  EXPECT_FALSE(pending());
  // Longer than the 139 s of waits and the polls of eight passes together, 96 s, so a loop started
  // by mistake would show itself.
  loop_.pump(300s);
  settle();
  EXPECT_TRUE(callsOf("getBootVpn").empty());
  EXPECT_TRUE(callsOf("startVpn").empty());
}

TEST_F(StartupAutoconnectTest, BootVpnOfTheHelperLeavesTheTunnelToIt) {
  EXPECT_CALL(platform_.method(testing::kVpnChannel, "getBootVpn"), Call)
      .WillRepeatedly(Return("1\nslot"));
  start();
  // Holds right after the start, before any channel answer has been handled.
  EXPECT_TRUE(pending());
  ASSERT_TRUE(ended());
  EXPECT_TRUE(succeeded());
  EXPECT_TRUE(callsOf("startVpn").empty());
  // No permission is asked for either, as the loop ends before its first pass.
  EXPECT_TRUE(callsOf("prepare").empty());
  EXPECT_EQ(logLines(), std::vector<std::string>{kBootVpn});
}

// Runs the same test for the three states that count as up.
class TunnelAlreadyUp : public StartupAutoconnectTest,
                        public ::testing::WithParamInterface<const char*> {};

TEST_P(TunnelAlreadyUp, CountsAsSuccessWithoutAConnect) {
  setStatusAnswer(GetParam());
  start();
  ASSERT_TRUE(ended());
  EXPECT_TRUE(succeeded());
  EXPECT_TRUE(callsOf("startVpn").empty());
  EXPECT_TRUE(logLines().empty());
}

INSTANTIATE_TEST_SUITE_P(States, TunnelAlreadyUp,
                         ::testing::Values("connected", "connecting", "paused"));

TEST_F(StartupAutoconnectTest, AStatusStreamSilentForEightSecondsIsReplacedByAQuery) {
  // The stream's own first query fails, so it delivers nothing.
  EXPECT_CALL(platform_.method(testing::kVpnChannel, "getStatus"), Call)
      .WillOnce(Throw(ui::PlatformException("status_failed", "no answer")))
      .WillRepeatedly(Return(ui::Value("connected")));
  start();
  ASSERT_TRUE(callsReach("getStatus", 1));
  // One millisecond short of the 8 s limit: the loop must still be waiting on the stream.
  loop_.pump(7999ms);
  EXPECT_EQ(callsOf("getStatus").size(), 1u);
  EXPECT_TRUE(pending());
  loop_.pump(1ms);
  ASSERT_TRUE(ended());
  EXPECT_TRUE(succeeded());
  // The stream's own failed query and the one that replaced it.
  EXPECT_EQ(callsOf("getStatus").size(), 2u);
  EXPECT_TRUE(callsOf("startVpn").empty());
}

TEST_F(StartupAutoconnectTest, WithoutASelectionEveryPassWaitsAndTheLoopEndsAfterTheEighth) {
  // Without a default server the pass ends before the connect, so no polls lie between the waits.
  finish(repo().setDefaultServerId(std::nullopt));
  start();
  for (std::size_t pass = 1; pass <= 8; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(callsReach("appLog", pass));
    // The eighth pass is the last and has no wait after it.
    if (pass == 8) break;
    // Stops 1 ms early to show that the next pass has not begun; the pump after the check lets it
    // through.
    loop_.pump(kWaits[pass - 1] - 1ms);
    settle();
    EXPECT_EQ(callsOf("appLog").size(), pass) << "the next pass waits its whole delay";
    loop_.pump(1ms);
  }
  ASSERT_TRUE(ended());
  EXPECT_FALSE(succeeded());
  EXPECT_EQ(logLines(), std::vector<std::string>(8, kMissingSelection));
  EXPECT_TRUE(callsOf("startVpn").empty());
}

TEST_F(StartupAutoconnectTest, APermissionRefusalEndsTheLoopAfterOneAttempt) {
  // The refusal of the permission comes before the tunnel is started, hence no startVpn below.
  EXPECT_CALL(platform_.method(testing::kVpnChannel, "prepare"), Call)
      .WillRepeatedly(Return(false));
  start();
  ASSERT_TRUE(ended());
  // Time enough for further passes, so that a second prepare would be noticed.
  loop_.pump(300s);
  settle();
  EXPECT_EQ(callsOf("prepare").size(), 1u);
  EXPECT_TRUE(callsOf("startVpn").empty());
  EXPECT_EQ(logLines(), std::vector<std::string>{kPermission});
  EXPECT_FALSE(succeeded());
}

TEST_F(StartupAutoconnectTest, ATunnelThatNeverReportsConnectingIsRetriedOnTheSchedule) {
  start();
  for (std::size_t pass = 1; pass <= 8; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(callsReach("startVpn", pass));
    // The tunnel is started on behalf of the active slot, in retries as in the first pass.
    EXPECT_EQ(callsOf("startVpn").back().args.asMap().find("ownerSlot")->asString(),
              repo().getOrCreateClientId());
    // The wait for the next pass starts after the six polls, so these must be played out first.
    ASSERT_NO_FATAL_FAILURE(pollsFail());
    ASSERT_TRUE(callsReach("appLog", pass));
    if (pass == 8) break;
    loop_.pump(kWaits[pass - 1] - 1ms);
    settle();
    EXPECT_EQ(callsOf("startVpn").size(), pass) << "no connect before the wait is over";
    loop_.pump(1ms);
  }
  ASSERT_TRUE(ended());
  EXPECT_EQ(callsOf("startVpn").size(), 8u);
  EXPECT_EQ(logLines(), std::vector<std::string>(8, kNotConfirmed));
  EXPECT_FALSE(succeeded());
}

TEST_F(StartupAutoconnectTest, AConnectConfirmedByAPollEndsTheLoopWithSuccess) {
  start();
  ASSERT_TRUE(callsReach("startVpn", 1));
  loop_.pump(2s);
  // Changed after the first 2 s gap: the state before the connect must not be up, or the loop
  // would end without connecting.
  setStatusAnswer("connecting");
  loop_.pump(2s);
  ASSERT_TRUE(ended());
  EXPECT_TRUE(succeeded());
  EXPECT_EQ(callsOf("startVpn").size(), 1u);
  // A confirmed connect has nothing to log.
  EXPECT_TRUE(logLines().empty());
}

TEST_F(StartupAutoconnectTest, SwitchingTheSettingOffDuringAWaitEndsTheLoopWithoutConnecting) {
  start();
  ASSERT_TRUE(callsReach("startVpn", 1));
  ASSERT_NO_FATAL_FAILURE(pollsFail());
  ASSERT_TRUE(callsReach("appLog", 1));
  // Made during the 3 s wait; the second pass reads the setting again and stops before it
  // connects.
  finish(repo().setAutoConnectOnLaunch());
  loop_.pump(3s);
  ASSERT_TRUE(ended());
  EXPECT_EQ(callsOf("startVpn").size(), 1u);
}

TEST_F(StartupAutoconnectTest, AUserDisconnectDuringAWaitEndsTheLoop) {
  start();
  ASSERT_TRUE(callsReach("startVpn", 1));
  ASSERT_NO_FATAL_FAILURE(pollsFail());
  ASSERT_TRUE(callsReach("appLog", 1));
  // Goes through the same controller that the loop uses, so the second pass finds the user's stop
  // and ends quietly.
  run(controller().disconnect());
  loop_.pump(3s);
  ASSERT_TRUE(ended());
  EXPECT_EQ(callsOf("startVpn").size(), 1u);
}

TEST_F(StartupAutoconnectTest, AFailedConnectIsLoggedAndRetried) {
  // The first start fails and later ones succeed, which separates an error in connect from a
  // tunnel that stays down.
  EXPECT_CALL(platform_.method(testing::kVpnChannel, "startVpn"), Call)
      .WillOnce(Throw(ui::PlatformException("start_failed", "timeout")))
      .WillRepeatedly(Return(ui::Value()));
  start();
  ASSERT_TRUE(callsReach("appLog", 1));
  // Only the prefix is compared, as the rest is the text of the exception.
  EXPECT_EQ(logLines().front().rfind("startup retry: ", 0), 0u) << logLines().front();
  // No polls to play out here: the failed connect skips them, and the 3 s wait begins at once.
  loop_.pump(3s);
  ASSERT_TRUE(callsReach("startVpn", 2));
  setStatusAnswer("connected");
  loop_.pump(2s);
  ASSERT_TRUE(ended());
  EXPECT_TRUE(succeeded());
}

}  // namespace
}  // namespace app
