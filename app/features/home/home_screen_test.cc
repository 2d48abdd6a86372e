/*
 * Mounts the home screen, moves time by hand and checks what the screen asks of the program,
 * chiefly by counting startVpn calls and log lines. A test sets the settings and the program's
 * answers first, because mounting starts the first frame's work; then come showHome and settle,
 * and after them time, tunnel reports or foreground returns. The base test has "nl" selected from
 * the start, so a test that needs no selection clears it. Many waits are chosen to end just short
 * of the 120 s refresh tick, which could start the tunnel by itself.
 */
#include "app/features/home/home_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "app/features/home/home_fixture.h"
#include "app/features/providers/app_settings_providers.h"
#include "ui/channels/channel_errors.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using ::testing::Throw;

constexpr const char* kTag = "AutoConnect";

class HomeScreenTest : public testing::HomeFixture {
 protected:
  HomeScreenTest() {
    addServers({testing::nlServer()});
    select("nl");
  }

  void autoConnectOnLaunch() { finish(repo().enableAutoConnectOnLaunchExclusive()); }
  // Makes each start throw a platform error that the automatic connection takes as transient and
  // retries.
  void startsFail() {
    EXPECT_CALL(tester_.platform().method(testing::kVpnChannel, "startVpn"), Call)
        .WillRepeatedly(Throw(ui::PlatformException("start_failed", "timeout")));
  }
  std::size_t starts() { return callsOf("startVpn").size(); }
  void startupConnectionPending(bool pending) {
    container().read(vpnStartupAutoconnectPendingProvider.notifier())->setState(pending);
  }
  // The user's own connect from a screen, then the program's report.
  void connectedByTheUser() {
    finish(controller().connect());
    tunnel("connected");
  }
  // Time passes up to just before `wait`, then to it: exactly then one more start request.
  void nextStartAfter(std::chrono::milliseconds wait) {
    // For a wait of 3 s this checks at 2999 ms and at 3000 ms. Time then stands exactly at the new
    // start, so calls can follow one another and each wait counts from the start before it.
    const std::size_t before = starts();
    advance(wait - 1ms);
    EXPECT_EQ(starts(), before) << "not before " << wait.count() << " ms";
    advance(1ms);
    EXPECT_EQ(starts(), before + 1) << "at " << wait.count() << " ms";
  }
  std::size_t linesStarting(const std::string& prefix) {
    std::size_t count = 0;
    // With position 0, rfind matches only at the start of the line; the result adds 1 or 0.
    for (const std::string& line : logLines(kTag)) count += line.rfind(prefix, 0) == 0;
    return count;
  }
};

TEST_F(HomeScreenTest, TheFirstFrameTellsTheProgramItsSessionSettingsInOrder) {
  finish(repo().setShowNotification(true));
  finish(repo().setLaunchMinimized(true));
  finish(repo().setAutoUpdateEnabled(true));
  showHome();
  settle();
  std::vector<std::string> told;
  // Filters the whole call record in the order it was made, so other calls in between do not
  // disturb the comparison.
  for (const auto& call : tester_.platform().calls()) {
    for (const char* method :
         {"setShowNotification", "setLaunchOnBoot", "setLaunchMinimized", "scheduleAutoUpdate"}) {
      if (call.method != method) continue;
      // scheduleAutoUpdate carries its flag under another key than the three setters.
      const ui::Value* value =
          call.args.asMap().find(call.method == "scheduleAutoUpdate" ? "enabled" : "value");
      told.push_back(call.method + "=" + (value->asBool() ? "1" : "0"));
    }
  }
  EXPECT_EQ(told, (std::vector<std::string>{"setShowNotification=1", "setLaunchOnBoot=0",
                                            "setLaunchMinimized=1", "scheduleAutoUpdate=1"}));
}

TEST_F(HomeScreenTest, TheFirstFrameRegistersTheDeviceBeforeConnectingAndSyncsServersAfter) {
  autoConnectOnLaunch();
  std::vector<std::string> seenAtStart;
  EXPECT_CALL(tester_.platform().method(testing::kVpnChannel, "startVpn"), Call)
      .WillOnce([&](const ui::Value&) {
        // Copies the requests at the moment of the start, so the list holds just those that came
        // before the connect.
        for (const auto& r : service_.server().requests())
          seenAtStart.push_back(r.method + " " + r.target);
        return ui::Value();
      });
  showHome();
  // Goes on until the servers are fetched at all, so their absence from seenAtStart shows the
  // order and not a request that never came.
  ASSERT_TRUE(tester_.loop().runUntil([&] {
    settle();
    for (const auto& r : service_.server().requests()) {
      if (r.method == "GET" && r.target == "/app/servers") return true;
    }
    return false;
  }));
  ASSERT_EQ(starts(), 1u);
  auto has = [&](const std::string& request) {
    return std::find(seenAtStart.begin(), seenAtStart.end(), request) != seenAtStart.end();
  };
  EXPECT_TRUE(has("POST /app/devices")) << "registered first";
  EXPECT_FALSE(has("GET /app/servers")) << "the service's servers come after the connect";
}

TEST_F(HomeScreenTest, TransientErrorsAreRetriedAfterThreeFiveEightThirteenTwentyAndThirtySeconds) {
  autoConnectOnLaunch();
  startsFail();
  showHome();
  settle();
  ASSERT_EQ(starts(), 1u);
  for (auto wait : {3s, 5s, 8s, 13s, 20s, 30s}) nextStartAfter(wait);
  // 79 s have passed; nothing more until the refresh tick at 120 s arms a fresh series.
  advance(40s);
  // One first attempt and six retries make seven; 79 s + 40 s = 119 s, one second short of the
  // tick.
  EXPECT_EQ(starts(), 7u);
  // The seventh failure writes the line too, although no further wait follows it.
  EXPECT_EQ(linesStarting("ретрай: транзиентная ошибка: "), 7u);
  advance(1s);
  EXPECT_EQ(starts(), 8u);
}

TEST_F(HomeScreenTest, WhileTheStartupConnectionRunsTheAttemptWaitsForTheNextTrigger) {
  autoConnectOnLaunch();
  startupConnectionPending(true);
  showHome();
  settle();
  EXPECT_EQ(starts(), 0u);
  EXPECT_TRUE(logLines(kTag).empty()) << "it returns without a word";

  // A foreground return meanwhile changes nothing either.
  foregroundReturn();
  EXPECT_EQ(starts(), 0u);

  startupConnectionPending(false);
  // Clearing the flag triggers nothing by itself; the attempt has to wait for the tick at 120 s.
  advance(119s);
  EXPECT_EQ(starts(), 0u);
  advance(1s);
  EXPECT_EQ(starts(), 1u) << "the refresh tick runs it";
  ASSERT_EQ(callsOf("startVpn").size(), 1u);
  EXPECT_EQ(choice_->reprovisioned, std::vector<std::string>{"nl"}) << "a fresh configuration";
}

TEST_F(HomeScreenTest, GatesThatWaitForTheUserLatchNothing) {
  // Auto-connect off: one line, no attempt; on and a selection made: the attempt runs.
  select(std::nullopt);
  showHome();
  settle();
  EXPECT_EQ(logLines(kTag), std::vector<std::string>{"gate: тумблер «Автоподключение» выключен"});
  autoConnectOnLaunch();
  // Auto-connect is on by now, but the selection listener returns early on none, so the gate is
  // not even reached.
  select(std::nullopt);
  EXPECT_EQ(starts(), 0u);
  EXPECT_EQ(linesStarting("gate: сервер ещё не выбран"), 0u) << "no selection: no trigger";
  // The return reaches the gate by another way: reconcileVpnOnResume ends in an attempt whatever
  // the selection.
  foregroundReturn();
  EXPECT_EQ(linesStarting("gate: сервер ещё не выбран (defaultId=null)"), 1u);
  // Stays below the 120 s tick, so a start here could only be an unwanted retry.
  advance(100s);
  EXPECT_EQ(starts(), 0u) << "no retry without a selection";
  select("nl");
  EXPECT_EQ(starts(), 1u) << "the selection starts it";
  EXPECT_EQ(linesStarting("итог: старт туннеля инициирован"), 1u);
}

TEST_F(HomeScreenTest, BootVpnOfTheHelperLatchesWithoutAConnect) {
  autoConnectOnLaunch();
  setBootVpnAnswer("1\nslot");
  showHome();
  settle();
  select("nl");
  advance(100s);
  EXPECT_EQ(starts(), 0u);
  EXPECT_EQ(
      logLines(kTag),
      std::vector<std::string>{"gate: VPN до входа пользователя управляется системной службой"})
      << "latched: the selection's trigger and the retries do not try again";
}

TEST_F(HomeScreenTest, AForegroundReturnReArmsALatchWithoutSuccessAtMostEveryFifteenSeconds) {
  autoConnectOnLaunch();
  setBootVpnAnswer("1\nslot");
  // With the tunnel up, reconcileVpnOnResume does not rearm on its own account, so the count shows
  // only the rearm that is limited in time.
  tunnel("connected");
  showHome();
  settle();
  auto attempts = [&] { return linesStarting("gate: VPN до входа пользователя"); };
  ASSERT_EQ(attempts(), 1u);
  struct Return {
    std::chrono::seconds after;
    bool rearms;
  };
  // Counted from the first re-arm, the second return comes at 15 s and is still held back, the
  // third at 16 s and re-arms.
  for (const Return& r : {Return{1s, true}, Return{15s, false}, Return{1s, true}}) {
    advance(r.after);
    const std::size_t before = attempts();
    foregroundReturn();
    EXPECT_EQ(attempts(), before + (r.rearms ? 1 : 0)) << r.after.count();
  }
}

TEST_F(HomeScreenTest, OnResumeAStatusStreamSilentForEightSecondsLeavesTheProgramsAnswer) {
  autoConnectOnLaunch();
  // This answer stops the first frame's attempt, so no start is on record before the return; the
  // next answer opens the gate again.
  setBootVpnAnswer("1\nslot");
  showHome();
  settle();
  setBootVpnAnswer("0\n");
  // The program answers the resume's own question, then the fresh stream hears nothing.
  EXPECT_CALL(tester_.platform().method(testing::kVpnChannel, "getStatus"), Call)
      .WillOnce(::testing::Return(ui::Value("disconnected")))
      .WillRepeatedly(Throw(ui::PlatformException("status_failed", "no answer")));
  foregroundReturn();
  // 7999 ms + 1 ms is exactly the 8 s limit of reconcileVpnOnResume.
  advance(7999ms);
  EXPECT_EQ(starts(), 0u);
  advance(1ms);
  EXPECT_EQ(starts(), 1u) << "the answer 'disconnected' stands and the attempt runs";
}

TEST_F(HomeScreenTest, DropsAreReconnectedAfterFiveTenThirtySixtyAndSixtySeconds) {
  showHome();
  connectedByTheUser();
  ASSERT_EQ(starts(), 1u);

  tunnel("error");
  // A drop while a reconnect is pending arms nothing new.
  advance(2s);
  tunnel("connecting");
  tunnel("disconnected");
  // 2 s + 3 s = 5 s from the first drop: the second drop did not start the delay over.
  nextStartAfter(3s);
  for (auto wait : {10s, 30s, 60s, 60s}) {
    // Passing through connecting makes the error that follows a change of state and not a repeat;
    // connecting itself arms nothing.
    tunnel("connecting");
    tunnel("error");
    nextStartAfter(wait);
  }
  // 165 s have passed; the refresh tick at 240 s reads the status again.
  advance(70s);
  // The user's connect and five reconnects make six.
  EXPECT_EQ(starts(), 6u) << "a failed reconnect arms nothing by itself";

  // A connection starts the delays again.
  tunnel("connected");
  tunnel("disconnected");
  // Back to the first delay of 5 s after the run had reached 60 s.
  nextStartAfter(5s);
  for (const auto& call : callsOf("startVpn")) {
    EXPECT_EQ(call.args.asMap().find("ownerSlot")->asString(), repo().getOrCreateClientId());
  }
}

TEST_F(HomeScreenTest, AChangedSelectionResetsTheDelayAndCancelsThePendingReconnect) {
  addServers({testing::nlServer()});
  showHome();
  connectedByTheUser();
  tunnel("error");
  nextStartAfter(5s);
  tunnel("connecting");
  tunnel("error");
  // The second delay is 10 s, so the selection changes one second before the reconnect is due.
  advance(9s);
  select("__auto_foreign__");
  advance(60s);
  EXPECT_EQ(starts(), 2u) << "the pending reconnect is gone";
  tunnel("connecting");
  tunnel("disconnected");
  // Gives the automatic selection a server to resolve to before the reconnect asks for one.
  choice_->resolved = {"nl"};
  nextStartAfter(5s);
}

struct NoReconnect {
  const char* name;
  // Runs between the connection and the final drop, and has to make that drop stay without a
  // reconnect.
  std::function<void(HomeScreenTest&)> after;
};

// The using declarations make these members public, since the case lambdas call them from outside
// the class.
class NoReconnectTest : public HomeScreenTest, public ::testing::WithParamInterface<NoReconnect> {
 public:
  using HomeScreenTest::controller;
  using HomeScreenTest::finish;
  using HomeScreenTest::leaveHome;
  using HomeScreenTest::select;
  using HomeScreenTest::tunnel;
};

TEST_P(NoReconnectTest, TheDroppedTunnelStaysDown) {
  showHome();
  connectedByTheUser();
  GetParam().after(*this);
  tunnel("disconnected");
  // Longer than the five reconnect delays together, 165 s, and past three refresh ticks.
  advance(400s);
  EXPECT_EQ(starts(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoReconnectTest,
    ::testing::Values(NoReconnect{"UserDisconnected",
                                  [](HomeScreenTest& t) {
                                    // The cast holds because the TEST_P body passes itself, an
                                    // object of a class derived from NoReconnectTest.
                                    auto& self = static_cast<NoReconnectTest&>(t);
                                    self.finish(self.controller().disconnect());
                                  }},
                      NoReconnect{"DirectSelection",
                                  [](HomeScreenTest& t) {
                                    static_cast<NoReconnectTest&>(t).select("__direct__");
                                  }},
                      NoReconnect{"ScreenGoneWithAReconnectPending",
                                  [](HomeScreenTest& t) {
                                    auto& self = static_cast<NoReconnectTest&>(t);
                                    self.tunnel("error");
                                    // Leaves within the first 5 s delay, so dispose has to cancel
                                    // a reconnect that is really pending.
                                    self.leaveHome();
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomeScreenTest, TheFirstConnectionEverTurnsLaunchAtLoginOnOnce) {
  showHome();
  connectedByTheUser();
  EXPECT_TRUE(repo().getAutostartSeeded());
  EXPECT_TRUE(repo().getLaunchOnBoot());
  EXPECT_TRUE(container().read(launchOnBootProvider));

  // Turned off after the seeding, so the second connection would show a repeated seeding by
  // turning it on again.
  finish(container().read(launchOnBootProvider.notifier())->set(false));
  tunnel("disconnected");
  tunnel("connected");
  EXPECT_FALSE(repo().getLaunchOnBoot()) << "the user's choice stands";
}

}  // namespace
}  // namespace app
