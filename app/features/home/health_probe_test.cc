#include "app/features/home/health_probe.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/core/routing/routing_test_support.h"
#include "app/features/home/home_fixture.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::vless;

constexpr const char* kFoundFaster = "Found a faster server — switching.";
constexpr const char* kTryingAnother = "No connection — trying another server…";

// The tunnel is up on "a", picked automatically, from the start of each test; the engine's
// probe ports say whatever the test scripts.
class HealthProbeTest : public testing::HomeFixture {
 protected:
  HealthProbeTest() {
    addServers({vless("a", "a.test"), vless("b", "b.test"), vless("c", "c.test")});
    choice_->resolved = {"a"};
    choice_->alternatives = {"b", "c"};
  }

  void connectOn(std::optional<std::string> selection) {
    select(std::move(selection));
    showHome();
    finish(controller().connect());
    tunnel("connected");
  }
  void tunnelBroken() {
    checks_->tunnelAlive = false;
    checks_->telegram = false;
  }
  bool asked(const std::string& check) {
    return std::find(checks_->asked.begin(), checks_->asked.end(), check) != checks_->asked.end();
  }
  std::size_t restarts() { return callsOf("stopVpn").size(); }
  bool shows(const char* text) { return tester_.exists(tester_.text(text)); }
};

class AlternativeSwitch : public HealthProbeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AlternativeSwitch, ABrokenServerIsReplacedByTheFirstWorkingAlternativeWithOneRestart) {
  const bool background = GetParam();
  if (background) tester_.report(ui::report::Lifecycle{ui::AppLifecycleState::paused});
  choice_->resolved = {"a", "c"};
  tunnelBroken();
  checks_->alternatives = {false, true};
  connectOn("__auto_foreign__");

  // No healing in the first 22 s after connecting: the probe at 23 s is the first.
  advance(22s);
  EXPECT_FALSE(asked("alt0"));
  EXPECT_EQ(restarts(), 0u);
  advance(2s);
  EXPECT_TRUE(asked("alt0") && asked("alt1"));
  EXPECT_EQ(restarts(), 1u);
  ASSERT_EQ(callsOf("startVpn").size(), 2u);
  EXPECT_EQ(controller().activeOutboundId(), "c");
  EXPECT_NE(callsOf("startVpn").back().args.asMap().find("config")->asString().find("c.test"),
            std::string::npos);
  EXPECT_EQ(shows(kFoundFaster), !background) << "a message only in the foreground";
}

INSTANTIATE_TEST_SUITE_P(InForegroundAndBackground, AlternativeSwitch, ::testing::Bool());

TEST_F(HealthProbeTest, ThreeFailedHealsReconnectAvoidingTheLastPickThenCountAgain) {
  choice_->alternatives = {};
  choice_->resolved = {"a", "b"};
  tunnelBroken();
  for (const char* id : {"a", "b", "c"}) finish(repo().setServerGroup(id, "Europe"));
  connectOn("__group__:Europe");
  // Heals fail at 23, 28 and 33 s; the third reconnects.
  advance(32s);
  EXPECT_EQ(restarts(), 0u);
  advance(2s);
  ASSERT_EQ(restarts(), 1u);
  const auto& request = choice_->resolveRequests.back();
  EXPECT_TRUE(request.exclude.contains("a"));
  EXPECT_EQ(request.group, "Europe");
  EXPECT_TRUE(shows(kTryingAnother));
  // Still connected in the program's eyes, and no new grace: three more failures first.
  advance(14s);
  EXPECT_EQ(restarts(), 1u);
  advance(2s);
  EXPECT_EQ(restarts(), 2u);
}

TEST_F(HealthProbeTest, WithoutAnyConnectivityNoServerIsBlamed) {
  checks_->internet = false;
  tunnelBroken();
  connectOn("__auto_foreign__");
  advance(90s);
  EXPECT_FALSE(asked("tunnel"));
  EXPECT_EQ(restarts(), 0u);
}

TEST_F(HealthProbeTest, FixedAndDirectSelectionsAreNeverProbed) {
  tunnelBroken();
  for (const char* selection : {"b", "__direct__"}) {
    SCOPED_TRACE(selection);
    connectOn(selection);
    advance(60s);
    EXPECT_TRUE(checks_->asked.empty());
    leaveHome();
  }
}

TEST_F(HealthProbeTest, OnlyWhileConnected) {
  tunnelBroken();
  connectOn("__auto_foreign__");
  for (const char* status : {"connecting", "paused", "error"}) {
    SCOPED_TRACE(status);
    tunnel(status);
    checks_->asked.clear();
    advance(30s);
    EXPECT_TRUE(checks_->asked.empty());
  }
}

TEST_F(HealthProbeTest, AHealthyTunnelClearsTheDeadMarkOfTheServerInUse) {
  finish(container().read(serverLivenessProvider.notifier())->mark("a", true));
  connectOn("__auto_foreign__");
  advance(5s);
  EXPECT_TRUE(asked("telegram"));
  EXPECT_TRUE(container().read(serverLivenessProvider).empty());
  EXPECT_EQ(restarts(), 0u);
}

TEST_F(HealthProbeTest, AProbeSlowerThanTheTickKeepsTheNextOneFromStarting) {
  // Each check takes 4 s: a probe takes 3 s + 5 checks of 4 s, far longer than the 5 s tick.
  checks_->delay = 4s;
  choice_->alternatives = {};
  tunnelBroken();
  connectOn("__auto_foreign__");
  // Failures at 23, 48 and 73 s, each probe after the previous one ended.
  advance(72s);
  EXPECT_EQ(checks_->mostUnderWay, 1);
  EXPECT_EQ(restarts(), 0u) << "no failure counted twice";
  advance(2s);
  EXPECT_EQ(restarts(), 1u);
}

}  // namespace
}  // namespace app
