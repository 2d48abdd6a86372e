/*
 * Drives AutoChoice on a virtual clock, with a scripted environment supplying its data and a fake
 * network answering its connects. A test fills the server list, the sets and the peers' delays
 * first, then resolves and compares the chosen id. Because the draw is pinned to 0, the recorded
 * bounds show which weights entered it, and the recorded connects show whether anything was
 * measured. A host without a set answer yields no latency, so tests that leave the network empty
 * also check that a choice is still made.
 */
#include "app/core/routing/auto_choice.h"

#include <gtest/gtest.h>

#include "app/core/routing/fake_tcp_network.h"
#include "app/core/routing/routing_test_support.h"
#include "ui/loop/time.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::hysteria2;
using testing::shadowsocks;
using testing::vless;
using testing::wireGuard;

// Answers from plain fields. The choice shares this object through a pointer, so a test can change
// a field between two resolutions and the second one sees the new value.
class FakeEnvironment : public ChoiceEnvironment {
 public:
  ChoiceSets sets() override { return choiceSets; }
  std::vector<Server> currentServers() override { return servers; }
  // An unset list means the service is down, while an empty list would be a successful answer
  // without servers. The delay runs before that check, so a failure takes as long as a success.
  ui::Task<std::vector<AppServer>> serviceServers() override {
    ++serviceCalls;
    co_await ui::delay(serviceDelay);
    if (!offered) throw std::runtime_error("service unreachable");
    co_return *offered;
  }
  ui::Task<std::optional<std::string>> networkKey() override { co_return network; }
  std::optional<std::string> rememberedServer(const std::string& key) override {
    // With no network set this is false for any key, since a string never equals an empty
    // optional.
    return key == network ? remembered : std::nullopt;
  }
  std::optional<std::string> lastAutoResolvedId() override { return lastAuto; }
  ui::Task<bool> reprovisionNode(std::string) override { co_return false; }

  ChoiceSets choiceSets;
  std::vector<Server> servers;
  std::optional<std::vector<AppServer>> offered;
  ui::Duration serviceDelay{};
  int serviceCalls = 0;
  std::optional<std::string> network, remembered, lastAuto;
};

// The id is the number behind the managed prefix: offer(2, 4) gives managed-2 a weight of 4.
AppServer offer(std::int64_t id, std::int64_t weight = 1, std::string kind = "config") {
  AppServer server;
  server.id = id;
  server.weight = weight;
  server.kind = std::move(kind);
  return server;
}

class AutoChoiceTest : public testing::VirtualLoopTest {
 protected:
  std::optional<std::string> resolve(AutoScope scope, ServerIdSet exclude = {},
                                     std::optional<std::string> group = std::nullopt) {
    return finish(choice_.resolveAuto(environment_->servers, scope, std::move(exclude), group));
  }
  ChoiceSets& sets() { return environment_->choiceSets; }

  // Members are built in declaration order and use the ones above them: the probe binds to the
  // network, the picker takes the probe, and the choice copies both shared pointers. Moving one
  // above what it uses would hand over an object that does not exist yet.
  std::shared_ptr<FakeEnvironment> environment_ = std::make_shared<FakeEnvironment>();
  testing::FakeTcpNetwork network_;
  LatencyProbe probe_{network_};
  std::vector<std::int64_t> bounds_;
  // The injected draw notes its upper bound and returns 0, which makes the outcome repeatable and
  // lets a test check the bound itself.
  std::shared_ptr<WeightedServerPicker> picker_ =
      std::make_shared<WeightedServerPicker>(probe_, [this](std::int64_t bound) {
        bounds_.push_back(bound);
        return std::int64_t{0};
      });
  AutoChoice choice_{environment_, picker_};
};

TEST_F(AutoChoiceTest, ScopesFollowTheServerSetsAndExactGroups) {
  sets().ru = {"ru", "both"};
  sets().nonForeign = {"both", "nf"};
  sets().own = {"mine"};
  sets().groups = {{"g", "G"}, {"blank", " G "}};
  struct Case {
    std::string id;
    AutoScope scope;
    std::optional<std::string> group;
    bool in;
  };
  // A server in both ru and nonForeign counts for russia alone, because nonForeign removes it from
  // the other two scopes. Own servers stay out whatever else holds. Group names must match exactly
  // here, so " G " is not "G", and an empty group name filters nothing.
  for (const Case& c : {Case{"ru", AutoScope::russia, {}, true},
                        {"both", AutoScope::russia, {}, true},
                        {"both", AutoScope::foreign, {}, false},
                        {"both", AutoScope::all, {}, false},
                        {"ru", AutoScope::all, {}, true},
                        {"nf", AutoScope::foreign, {}, false},
                        {"plain", AutoScope::foreign, {}, true},
                        {"mine", AutoScope::foreign, {}, false},
                        {"mine", AutoScope::all, {}, false},
                        {"g", AutoScope::foreign, "G", true},
                        {"blank", AutoScope::foreign, "G", false},
                        {"plain", AutoScope::foreign, "", true}}) {
    EXPECT_EQ(inAutoScope(sets(), vless(c.id, "h"), c.scope, c.group), c.in) << c.id;
  }
}

TEST_F(AutoChoiceTest, FirstInScopeSkipsAvoidedLegacyWireGuardAndWhitelistButNotDead) {
  environment_->servers = {wireGuard("user-wg", "a"), vless("avoided", "b"), vless("wl", "c"),
                           vless("dead", "d"), wireGuard("managed-2", "e")};
  sets().whitelist = {"wl"};
  sets().dead = {"dead"};
  // The first three fail for different reasons: user-wg lacks the managed prefix, avoided is in
  // the avoid set, and wl is a whitelist server. A dead mark does not disqualify, so the fourth is
  // returned.
  EXPECT_EQ(choice_.firstInScope(environment_->servers, AutoScope::foreign, {"avoided"}, {}),
            "dead");
  // The dead server and managed-2 remain; WireGuard with a managed id is eligible.
  EXPECT_EQ(choice_.availableServerCount("__auto_foreign__", {"avoided"}), 2);
  EXPECT_EQ(choice_.availableServerCount("__group__:none", {}), 0);
}

TEST_F(AutoChoiceTest, ServiceFilterAndWeightsApplyAndDropOutWhenTheServiceFails) {
  network_.answer("h1", 40ms);
  network_.answer("h2", 40ms);
  environment_->servers = {vless("managed-1", "h1"), vless("managed-2", "h2")};
  // managed-1 is offered with another kind than config, so it must drop out although it comes
  // first in the list and is just as fast.
  environment_->offered = std::vector<AppServer>{offer(2, 4), offer(1, 1, "private")};
  EXPECT_EQ(resolve(AutoScope::foreign), "managed-2");
  // At 40 ms the expected bounds fit 10 per unit of weight: one server of weight 4 gives 40 here,
  // and two of weight 1 give 20 once the service has failed.
  EXPECT_EQ(bounds_, (std::vector<std::int64_t>{40}));

  bounds_.clear();
  // Without an answer from the service neither its filter nor its weights apply, so managed-1 is
  // back and a draw of 0 lands on it.
  environment_->offered.reset();
  EXPECT_EQ(resolve(AutoScope::foreign), "managed-1");
  EXPECT_EQ(bounds_, (std::vector<std::int64_t>{20}));
}

TEST_F(AutoChoiceTest, DeadAndExcludedServersComeBackWhenNothingElseIsLeft) {
  environment_->servers = {vless("a", "h1"), vless("b", "h2")};
  // Dead marks are a preference, not a ban: with both servers marked the choice acts as if neither
  // were, but with one marked the other wins.
  sets().dead = {"a", "b"};
  EXPECT_EQ(resolve(AutoScope::foreign), "a");
  // Exclusions give way too when nothing else is in scope.
  EXPECT_EQ(resolve(AutoScope::foreign, {"a", "b"}), "a");
  sets().dead = {"a"};
  EXPECT_EQ(resolve(AutoScope::foreign), "b");
  // Legacy WireGuard is the exception to these fallbacks: even as the sole server it is not
  // chosen, and the result is none.
  environment_->servers = {wireGuard("user-wg", "h1")};
  EXPECT_EQ(resolve(AutoScope::foreign), std::nullopt);
}

TEST_F(AutoChoiceTest, FailedGroupsGiveWayToTheProxyAndTheirCountsAreCleared) {
  environment_->servers = {vless("r1", "h1"), vless("r2", "h2"), vless("r3", "h3"),
                           vless("p", "h4")};
  sets().proxy = {"p"};
  sets().groups = {{"r1", "G"}, {"r2", " G "}, {"r3", "G"}};
  // Failures are kept under the trimmed name, so " G " falls in with "G" and this one entry covers
  // r1, r2 and r3. That leaves the proxy, which has no group.
  choice_.attempts().groupFailures = {{"G", 2}};
  EXPECT_EQ(resolve(AutoScope::foreign), "p");
  EXPECT_TRUE(choice_.attempts().groupFailures.empty());
}

TEST_F(AutoChoiceTest, OutsideForeignTheProxiesTakeEveryThirdAttemptOrAfterTwoDeadServers) {
  environment_->servers = {vless("r1", "h1"), vless("r2", "h2"), vless("p", "h3")};
  sets().proxy = {"p"};
  // The counter starts at zero, so 2 stands for the third attempt and goes to the proxy, while 3
  // begins the next round with the regular servers.
  choice_.attempts().autoAttempt = 2;
  EXPECT_EQ(resolve(AutoScope::all), "p");
  choice_.attempts().autoAttempt = 3;
  EXPECT_EQ(resolve(AutoScope::all), "r1");
  // The counter is still 3 here, so the proxy wins because of the two dead servers and not because
  // of its turn.
  sets().dead = {"r1", "r2"};
  EXPECT_EQ(resolve(AutoScope::all), "p");
}

TEST_F(AutoChoiceTest, AfterAFailedPickTheBestProtocolOnItsHostWinsWithoutMeasuring) {
  environment_->servers = {vless("failed", "host"), vless("v", "host"),
                           wireGuard("managed-w", "host"), vless("other", "elsewhere")};
  // The shortcut needs the last automatic pick to be among the excluded ids. Of the two servers
  // left on its host, managed WireGuard has rank 0 and VLESS rank 1, so managed-w wins; the server
  // on the other host is not considered.
  environment_->lastAuto = "failed";
  EXPECT_EQ(resolve(AutoScope::foreign, {"failed"}), "managed-w");
  EXPECT_TRUE(network_.connects.empty());
}

TEST_F(AutoChoiceTest, OneHostIsMeasuredOnceByItsBestProtocolWithItsHighestWeight) {
  network_.answer("host", 40ms);
  // Both share a host, so one stands for it: VLESS with rank 1 beats Shadowsocks with rank 4.
  environment_->servers = {shadowsocks("managed-1", "host"), vless("managed-2", "host")};
  environment_->offered = std::vector<AppServer>{offer(1, 7), offer(2, 1)};
  EXPECT_EQ(resolve(AutoScope::foreign), "managed-2");
  ASSERT_EQ(network_.connects.size(), 1u);
  EXPECT_EQ(network_.connects[0].second, 443);
  // The chosen server carries the host's highest weight, 7, instead of its own 1: 7 times 10 at 40
  // ms gives 70.
  EXPECT_EQ(bounds_, (std::vector<std::int64_t>{70}));
}

TEST_F(AutoChoiceTest, RememberedNetworkServerDecidesWhenTheProgramNamesTheNetwork) {
  environment_->servers = {vless("a", "h1"), vless("b", "h2")};
  // Both fields are needed, since the remembered server is looked up by the network's name. The
  // empty connect list then proves that memory came before measuring.
  environment_->network = "wifi-1";
  environment_->remembered = "b";
  EXPECT_EQ(resolve(AutoScope::foreign), "b");
  EXPECT_TRUE(network_.connects.empty());
}

TEST_F(AutoChoiceTest, ASlowChoiceGivesWayToTheFirstEligibleAndStillReportsItsLatencies) {
  network_.answer("h1", 2500ms);
  network_.answer("h2", 1000ms);
  environment_->servers = {vless("managed-1", "h1"), vless("managed-2", "h2")};
  environment_->offered = std::vector<AppServer>{offer(1), offer(2)};
  // The service takes 4 s and the slower connect 2.5 s, so the resolution ends at 6.5 s, half a
  // second past the limit.
  environment_->serviceDelay = 4s;
  std::vector<LatencyPairs> reports;
  probe_.setReportHook([&](LatencyPairs pairs) { reports.push_back(std::move(pairs)); });

  // The connect sequence's limit, as the controller applies it.
  ui::Future<std::optional<std::string>> limited = ui::start(ui::timeout(
      ui::start(choice_.resolveAuto(environment_->servers, AutoScope::foreign, {}, {})), 6s));
  loop_.pump(6s);
  ASSERT_TRUE(limited.isCompleted());
  EXPECT_THROW(limited.await_resume(), ui::TimeoutException);
  // The fallback reads the list and sets without measuring, so it can answer at once after the
  // timeout.
  std::optional<std::string> picked =
      choice_.firstInScope(environment_->servers, AutoScope::foreign, {}, {});
  EXPECT_EQ(picked, "managed-1");
  EXPECT_TRUE(reports.empty());

  // The timeout gives up waiting but does not stop the resolution, which reports at 6.5 s. The
  // pairs keep the servers' order, although managed-2 answered first.
  loop_.pump(1s);
  EXPECT_EQ(reports, (std::vector<LatencyPairs>{{{"managed-1", 2500}, {"managed-2", 1000}}}));
}

TEST_F(AutoChoiceTest, PoolAndAlternativesFollowKindsProxiesAndScope) {
  sets().proxy = {"D"};
  sets().whitelist = {"wl"};
  std::vector<Server> candidates{wireGuard("managed-A", "a"),
                                 vless("B", "b"),
                                 hysteria2("C", "c"),
                                 vless("D", "d"),
                                 vless("wl", "w"),
                                 vless("E", "e")};
  // The picks are the first WireGuard, VLESS and Hysteria2 servers. The proxy D would be the
  // fourth and exceeds the limit of three.
  EXPECT_EQ(choice_.altProbeIds(candidates, "E", {}, AutoScope::foreign),
            (std::vector<std::string>{"managed-A", "B", "C"}));
  // Removes C, the sole Hysteria2 server, which frees the third place for the proxy.
  candidates.erase(candidates.begin() + 2);
  EXPECT_EQ(choice_.altProbeIds(candidates, "E", {}, AutoScope::foreign),
            (std::vector<std::string>{"managed-A", "B", "D"}));

  // The pool starts with the pick and leaves out WireGuard, proxy and whitelist servers. A picked
  // proxy stands alone, and a picked WireGuard server is itself missing from its pool.
  EXPECT_EQ(choice_.autoPoolIds(candidates, {}, "E", AutoScope::foreign),
            (std::vector<std::string>{"E", "B"}));
  EXPECT_EQ(choice_.autoPoolIds(candidates, {}, "D", AutoScope::foreign),
            (std::vector<std::string>{"D"}));
  EXPECT_EQ(choice_.autoPoolIds(candidates, {}, "managed-A", AutoScope::foreign),
            (std::vector<std::string>{"B", "E"}));
}

}  // namespace
}  // namespace app
