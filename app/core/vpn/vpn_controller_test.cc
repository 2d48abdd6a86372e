/*
 * Runs VpnController against a recorded platform channel and a fake server choice, and checks what
 * it sends, stores and throws. The usual path is to put settings in the repo or the store, pick a
 * server with select(), run one controller call on the fixture's loop, then compare the recorded
 * "startVpn", "stopVpn" or "prepare" calls. Recorded calls pile up over a test, so tests with
 * several rounds compare counts taken before and after each call. Timeouts are checked by moving
 * the loop's clock by hand. The last test follows status events to the published state.
 */
#include "app/core/vpn/vpn_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <chrono>

#include "app/core/models/singbox_config.h"
#include "app/core/vpn/vpn_errors.h"
#include "app/features/providers/app_settings_providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_side_fixture.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using ::testing::Return;
using ::testing::Throw;
using ui::List;
using ui::Map;
using ui::Value;

Server nl() { return testing::nlServer(); }

// The second server beside nl(). Its id "ss" shows up in a built configuration as "srv-ss", so a
// test can tell an automatic pick from the default "srv-nl".
Server ss() {
  return ShadowsocksServer{.id = "ss",
                           .name = "SS",
                           .address = "198.51.100.7",
                           .port = 8388,
                           .method = "chacha20-ietf-poly1305",
                           .password = "secret"};
}

class VpnControllerTest : public testing::VpnSideFixture {
 protected:
  // Every test starts with both servers known and "nl" as the stored selection. A test about
  // another selection has to call select() itself.
  VpnControllerTest() {
    addServers({nl(), ss()});
    finish(repo().setDefaultServerId("nl"));
  }

  // The id that a connect writes as the tunnel's owner slot, so owner checks compare against it.
  std::string active() { return repo().getOrCreateClientId(); }

  // Goes through the provider's notifier, not straight to the repo as the constructor does, so a
  // selection can change between connects within one test.
  void select(std::optional<std::string> selection) {
    run(container().read(defaultServerIdProvider.notifier())->set(std::move(selection)));
  }

  // The "config" of the one start sent so far, parsed.
  boost::json::value startedConfig() {
    // Throws because gtest's ASSERT macros can't be used in a function that returns a value. A
    // test that sends more than one start has to read the configuration from callsOf() instead.
    auto starts = callsOf("startVpn");
    if (starts.size() != 1) throw std::logic_error("expected one start");
    return boost::json::parse(starts[0].args.asMap().find("config")->asString());
  }

  // Fills in the two inputs that depend on the repo and runs the same builder type the app uses. A
  // comparison with it therefore checks what the controller hands to the builder, not whether the
  // builder's JSON is right.
  std::string expectedConfig(SingBoxConfigInput input) {
    input.ruDomains = repo().getEffectiveRuDomains();
    input.forceTunnel = repo().getForceTunnel();
    return SingBoxConfigBuilder(std::move(input)).buildJsonString();
  }
};

// A fixed server with default settings. The whole argument map is compared, so an extra, missing
// or renamed key fails the test as well as a wrong value.
TEST_F(VpnControllerTest, StartCarriesExactlyTheExpectedArguments) {
  run(controller().connect());

  Map expected{
      {"config",
       expectedConfig({.servers = {nl(), ss()}, .selectedServerId = "nl", .ruDirect = true})},
      {"splitMode", "none"},
      {"splitPackages", List{}},
      {"dnsServers", List{}},
      {"engine", "singbox"},
      {"ownerSlot", active()},
      {"homeLanProbe", ""}};
  auto starts = callsOf("startVpn");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args, Value(expected));
  EXPECT_EQ(callsOf("prepare").size(), 1u);
  EXPECT_EQ(repo().getVpnOwnerSlot(), active());
  EXPECT_FALSE(repo().getManualStop());
  // With no home network known, the stored active LAN is empty, in step with the empty
  // "homeLanProbe" argument.
  EXPECT_EQ(store().getString("skelvan.selfserver.active_lan.v1"), "");
  EXPECT_FALSE(controller().tunnelUnwanted());
  EXPECT_FALSE(controller().stoppedThisRun());
  // "nl" is a fixed selection, so the automatic choice must not be asked.
  EXPECT_TRUE(choice_->resolveRequests.empty());
}

// Each setting written here has to appear in the start that follows, either as an argument of its
// own or inside the configuration.
TEST_F(VpnControllerTest, StartTakesTheSettingsOfTheMoment) {
  finish(repo().setAdBlockMode(AdBlockMode::adguardDns));
  finish(repo().setSplitTunnel({.enabled = true, .packages = {"org.a"}}));
  finish(repo().upsertRule({.packageName = "org.b", .target = RouteTarget::block}));
  finish(repo().setRuRouteTarget("ss"));
  finish(store().setStringList("skelvan.selfserver.lan_subnets.v1", {"nl=192.168.7.0/24"}));
  finish(store().setStringList("skelvan.selfserver.my_server_ids.v1", {"nl"}));

  run(controller().connect());

  auto args = callsOf("startVpn").at(0).args.asMap();
  EXPECT_EQ(*args.find("splitMode"), "exclude");
  // The list joins two sources: "org.a" comes from the split tunnel setting and "org.b" from the
  // rule for a single app.
  EXPECT_EQ(*args.find("splitPackages"), Value(List{"org.a", "org.b"}));
  EXPECT_EQ(*args.find("dnsServers"), Value(List{"94.140.14.14", "94.140.15.15"}));
  EXPECT_EQ(args.find("config")->asString(), expectedConfig({.servers = {nl(), ss()},
                                                             .selectedServerId = "nl",
                                                             .homeLanSubnets = {"192.168.7.0/24"},
                                                             .adBlockMode = AdBlockMode::adguardDns,
                                                             .ruTargetServerId = "ss"}));
  EXPECT_EQ(store().getString("skelvan.selfserver.active_lan.v1"), "192.168.7.0/24");
}

// The parameter is userInitiated. The guard blocks in both cases; only the way the caller learns
// of it differs.
class OwnerGuardTest : public VpnControllerTest, public ::testing::WithParamInterface<bool> {};

// A user's connect throws with the owner's slot, while the app's own reconnect returns normally.
// Both leave one log entry and send neither "prepare" nor "startVpn".
TEST_P(OwnerGuardTest, AnotherSlotsTunnelBlocksWithoutPreparing) {
  const bool userInitiated = GetParam();
  finish(repo().setVpnOwnerSlot("slot-A"));
  tunnelIs("connected");

  auto connect = controller().connect({.userInitiated = userInitiated});
  if (userInitiated) {
    // Caught by hand instead of with EXPECT_THROW, because the slot and the message carried by the
    // exception are checked too.
    try {
      run(std::move(connect));
      ADD_FAILURE() << "connect went on";
    } catch (const VpnOwnedByOtherAccount& error) {
      EXPECT_EQ(error.ownerSlot(), "slot-A");
      EXPECT_STREQ(error.what(), "VPN is already connected under another account");
    }
  } else {
    run(std::move(connect));
  }
  // The log call may still be on its way when connect is over, so the loop runs until it has
  // arrived.
  loop_.runUntil([&] { return !callsOf("appLog").empty(); });
  auto logs = callsOf("appLog");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].args,
            Value(Map{{"tag", "VpnGuard"},
                      {"msg",
                       "блок connect: tunnelUp=true(st=VpnState.connected) owner=slot-A "
                       "active=" +
                           active() + " userInitiated=" + (userInitiated ? "true" : "false")}}));
  EXPECT_TRUE(callsOf("prepare").empty());
  EXPECT_TRUE(callsOf("startVpn").empty());
  EXPECT_EQ(repo().getVpnOwnerSlot(), "slot-A");
}

INSTANTIATE_TEST_SUITE_P(UserAndAutomatic, OwnerGuardTest, ::testing::Bool());

// Covers the two owners that let a connect through while a tunnel is up: the active slot itself,
// and none at all. Either way the active slot is the owner afterwards.
TEST_F(VpnControllerTest, OwnTunnelOrNoOwnerDoesNotBlock) {
  for (std::optional<std::string> owner :
       {std::optional<std::string>(active()), std::optional<std::string>()}) {
    finish(repo().setVpnOwnerSlot(owner));
    tunnelIs("connected");
    std::size_t before = callsOf("startVpn").size();
    run(controller().connect());
    EXPECT_EQ(callsOf("startVpn").size(), before + 1);
    EXPECT_EQ(repo().getVpnOwnerSlot(), active());
  }
}

TEST_F(VpnControllerTest, RefusedPreparationChangesNothing) {
  // A foreign owner alone doesn't block. No tunnel is reported as running here, so connect gets as
  // far as "prepare", and the refusal comes from its false answer.
  finish(repo().setVpnOwnerSlot("slot-A"));
  finish(repo().setManualStop(true));
  EXPECT_CALL(platform_.method(testing::kVpnChannel, "prepare"), Call).WillOnce(Return(false));

  EXPECT_THROW(run(controller().connect()), VpnPermissionDenied);
  // Owner, manual stop and the wanted flag may change only after a granted preparation. Changing
  // them earlier would let a refused connect take over slot-A's record.
  EXPECT_EQ(repo().getVpnOwnerSlot(), "slot-A");
  EXPECT_TRUE(repo().getManualStop());
  EXPECT_TRUE(controller().tunnelUnwanted());
  EXPECT_TRUE(callsOf("startVpn").empty());
}

// Maps each kind of selection to the request made to the automatic choice and to the final
// outbound. A restrictGroup replaces both the scope and the group of an automatic selection:
// "__auto_ru__" with "G" asks for the foreign scope inside G, and "__group__:G" with "H" asks for
// H. A fixed server and "__direct__" ignore it.
TEST_F(VpnControllerTest, SelectionDecidesWhatIsResolved) {
  using Request = testing::FakeServerChoice::Request;
  choice_->resolved = {"ss"};
  const ServerIdSet avoid = {"nl"};
  struct Case {
    std::optional<std::string> selection;
    std::optional<std::string> restrictGroup;
    // Without a value, the choice must not be asked at all.
    std::optional<Request> request;
    const char* final;
  } cases[] = {
      {"__auto__", std::nullopt, Request{AutoScope::foreign, avoid, std::nullopt}, "srv-ss"},
      {"__auto_foreign__", std::nullopt, Request{AutoScope::foreign, avoid, std::nullopt},
       "srv-ss"},
      {"__auto_all__", std::nullopt, Request{AutoScope::all, avoid, std::nullopt}, "srv-ss"},
      {"__auto_ru__", std::nullopt, Request{AutoScope::russia, avoid, std::nullopt}, "srv-ss"},
      {"__auto_ru__", "G", Request{AutoScope::foreign, avoid, "G"}, "srv-ss"},
      {"__group__:G", std::nullopt, Request{AutoScope::foreign, avoid, "G"}, "srv-ss"},
      {"__group__:G", "H", Request{AutoScope::foreign, avoid, "H"}, "srv-ss"},
      {"nl", "G", std::nullopt, "srv-nl"},
      {"__direct__", "G", std::nullopt, "direct"},
      // Nothing chosen: the engine falls back to the first server.
      {std::nullopt, std::nullopt, std::nullopt, "srv-nl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selection.value_or("none") + " / " + c.restrictGroup.value_or("none"));
    select(c.selection);
    // Cleared for each case, since the comparison below is with the whole list of requests.
    choice_->resolveRequests.clear();
    std::size_t before = callsOf("startVpn").size();
    run(controller().connect({.avoid = avoid, .restrictGroup = c.restrictGroup}));
    std::vector<Request> expected;
    if (c.request) expected.push_back(*c.request);
    EXPECT_EQ(choice_->resolveRequests, expected);
    auto starts = callsOf("startVpn");
    ASSERT_EQ(starts.size(), before + 1);
    auto config = boost::json::parse(starts.back().args.asMap().find("config")->asString());
    EXPECT_EQ(config.at("route").at("final"), c.final);
  }
}

// The main selection and the target for domestic traffic are resolved separately. "__direct__"
// needs no choice, so the one request seen, with the Russian scope and nothing to avoid, belongs
// to the domestic target.
TEST_F(VpnControllerTest, DomesticTargetIsResolvedAlsoForADirectConnection) {
  finish(repo().setRuRouteTarget("__auto_ru__"));
  select("__direct__");
  choice_->resolved = {"ss"};

  run(controller().connect());

  using Request = testing::FakeServerChoice::Request;
  EXPECT_EQ(choice_->resolveRequests,
            (std::vector<Request>{{AutoScope::russia, {}, std::nullopt}}));
  auto config = startedConfig();
  EXPECT_EQ(config.at("route").at("final"), "direct");
  EXPECT_EQ(config.at("route").at("rule_set").at(0).at("tag"), "geoip-ru");
  EXPECT_EQ(config.at("inbounds").as_array().size(), 2u)
      << "no alternatives for a direct connection";
  // A pick for the domestic target isn't recorded as the last automatic server; that record
  // belongs to the main selection.
  EXPECT_EQ(controller().lastAutoResolvedId(), std::nullopt);
}

// Pins the limit at exactly six seconds: after 5999 ms nothing has been started and no fallback
// asked for, and one more millisecond sets off both.
TEST_F(VpnControllerTest, SlowChoiceGivesWayToTheFirstEligibleServer) {
  select("__auto__");
  choice_->resolveHangs = true;
  choice_->first = "ss";
  // Started without waiting, because run() would wait on a choice that doesn't answer while the
  // test still has to move the clock.
  auto done = ui::start(controller().connect());
  // The clock may move only once the request is out; otherwise part of the 5999 ms could pass
  // before the wait begins.
  loop_.runUntil([&] { return !choice_->resolveRequests.empty(); });
  loop_.pump(5999ms);
  EXPECT_TRUE(callsOf("startVpn").empty());
  EXPECT_TRUE(choice_->firstRequests.empty());

  loop_.pump(1ms);
  ASSERT_TRUE(loop_.runUntil([&] { return done.isCompleted(); }));
  // Rethrows an error that connect ended with, which isCompleted() alone wouldn't show.
  done.await_resume();
  EXPECT_EQ(choice_->firstRequests.size(), 1u);
  EXPECT_EQ(startedConfig().at("route").at("final"), "srv-ss");
  EXPECT_EQ(controller().lastAutoResolvedId(), "ss");
  // The controller's own record is there when connect ends, but the stored copy may follow later,
  // so this one is waited for.
  EXPECT_TRUE(loop_.runUntil([&] { return repo().getLastAutoResolvedId() == "ss"; }));
}

// Neither the choice nor its fallback finds a server. The owner and the cleared manual stop stay
// as connect set them before resolving, and the stored "old" pick is dropped.
TEST_F(VpnControllerTest, NoServerInScopeFailsAfterTakingTheTunnel) {
  finish(repo().setLastAutoResolvedId("old"));
  finish(repo().setManualStop(true));
  select("__auto_ru__");
  choice_->resolved = {std::nullopt};

  EXPECT_THROW(run(controller().connect()), VpnNoServersInScope);
  EXPECT_EQ(choice_->firstRequests.size(), 1u);
  EXPECT_EQ(repo().getVpnOwnerSlot(), active());
  EXPECT_FALSE(repo().getManualStop());
  EXPECT_TRUE(loop_.runUntil([&] { return !repo().getLastAutoResolvedId(); }));
  EXPECT_TRUE(callsOf("startVpn").empty());
}

// The stored list names two known servers and "gone", which matches none and must not reach the
// configuration. The choice's own pool holds only "ss", yet the urltest has both servers, with the
// pick first.
TEST_F(VpnControllerTest, TwoOwnExitsAroundThePickAreThePool) {
  select("__auto_all__");
  // Read at the connect, not when the container was made.
  finish(store().setStringList("skelvan.selfserver.internet_route_ids.v1", {"gone", "nl", "ss"}));
  choice_->resolved = {"ss"};
  choice_->pool = {"ss"};
  choice_->alternatives = {"nl"};

  run(controller().connect());

  auto config = startedConfig();
  const auto& urltest = config.at("outbounds").as_array().back();
  EXPECT_EQ(urltest.at("tag"), "auto-select");
  EXPECT_EQ(urltest.at("outbounds"), boost::json::parse(R"(["srv-ss","srv-nl"])"));
  // "nl" is the only alternative, so it gets probe inbound 0. That inbound sits at index 2, behind
  // the two that a configuration without alternatives has.
  EXPECT_EQ(controller().altProbeIds(), std::vector<std::string>{"nl"});
  EXPECT_EQ(config.at("inbounds").at(2).at("tag"), "probe-alt-in-0");
}

// Fetching a fresh configuration is an attempt, not a condition: 7999 ms in, the start is still
// held back, and at 8000 ms connect goes on and succeeds.
TEST_F(VpnControllerTest, SlowReprovisioningIsGivenUpAfterEightSeconds) {
  choice_->reprovisionHangs = true;
  auto done = ui::start(controller().connect({.freshConfig = true}));
  loop_.runUntil([&] { return !choice_->reprovisioned.empty(); });
  EXPECT_EQ(choice_->reprovisioned, std::vector<std::string>{"nl"});
  loop_.pump(7999ms);
  EXPECT_TRUE(callsOf("startVpn").empty());
  loop_.pump(1ms);
  ASSERT_TRUE(loop_.runUntil([&] { return done.isCompleted(); }));
  done.await_resume();
  EXPECT_EQ(callsOf("startVpn").size(), 1u);
}

// The stop fails after a successful connect. The error reaches the caller, but the manual stop,
// the released owner and both flags of the run must be set all the same.
TEST_F(VpnControllerTest, DisconnectMarksTheStopEvenWhenTheDaemonIsGone) {
  run(controller().connect());
  EXPECT_CALL(platform_.method(testing::kVpnChannel, "stopVpn"), Call)
      .WillOnce(Throw(ui::PlatformException("no_helper", "VPN helper unavailable")));

  EXPECT_THROW(run(controller().disconnect()), ui::PlatformException);
  EXPECT_TRUE(repo().getManualStop());
  EXPECT_EQ(repo().getVpnOwnerSlot(), std::nullopt);
  EXPECT_TRUE(controller().tunnelUnwanted());
  EXPECT_TRUE(controller().stoppedThisRun());
}

// "connecting" counts as running, just like "connected". In the two other states reapplyIfActive()
// sends nothing.
TEST_F(VpnControllerTest, RestartsOnlyARunningTunnel) {
  struct Case {
    const char* status;
    bool restarts;
  } cases[] = {
      {"connected", true}, {"connecting", true}, {"disconnected", false}, {"error", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    tunnelIs(c.status);
    std::size_t stops = callsOf("stopVpn").size();
    std::size_t starts = callsOf("startVpn").size();
    run(controller().reapplyIfActive());
    EXPECT_EQ(callsOf("stopVpn").size(), stops + (c.restarts ? 1 : 0));
    EXPECT_EQ(callsOf("startVpn").size(), starts + (c.restarts ? 1 : 0));
    if (c.restarts) {
      const auto& calls = platform_.calls();
      // Finds the latest call of a method by searching from the end. Reverse iterators grow
      // towards the start of the list: with a stop followed by a start, the start is at rbegin() +
      // 0 and the stop at rbegin() + 1, so "greater" below means "called earlier".
      auto lastOf = [&](const char* method) {
        return std::find_if(calls.rbegin(), calls.rend(),
                            [&](const auto& call) { return call.method == method; });
      };
      EXPECT_GT(lastOf("stopVpn"), lastOf("startVpn")) << "stopped first";
    }
  }
  // A plain reapply keeps the server's configuration as it is; fetching a fresh one is left to
  // repairIfActive().
  EXPECT_TRUE(choice_->reprovisioned.empty());
}

// Unlike disconnect(), a repair swallows the failed stop and still sends its start, after asking
// for a fresh configuration of "nl".
TEST_F(VpnControllerTest, RepairRestartsWithAFreshConfigurationAndIgnoresAFailedStop) {
  tunnelIs("connected");
  EXPECT_CALL(platform_.method(testing::kVpnChannel, "stopVpn"), Call)
      .WillOnce(Throw(ui::PlatformException("no_helper")));
  run(controller().repairIfActive());
  EXPECT_EQ(choice_->reprovisioned, std::vector<std::string>{"nl"});
  EXPECT_EQ(callsOf("startVpn").size(), 1u);
}

// Enabling needs this slot's tunnel, so a tunnel that is down or has no owner leads to a connect
// first, and another slot's running tunnel refuses the switch. Switching off never connects and
// isn't refused, even while slot-A's tunnel is up.
TEST_F(VpnControllerTest, BootVpnSwitchConnectsOnlyWhenNeeded) {
  struct Case {
    const char* what;
    const char* status;
    std::optional<std::string> owner;  // "active" stands for the active slot
    bool enable;
    bool connects;
    bool refused;
  } cases[] = {
      {"own tunnel up", "connected", "active", true, false, false},
      {"tunnel down", "disconnected", "slot-A", true, true, false},
      {"tunnel up without an owner", "connecting", std::nullopt, true, true, false},
      {"another slot's tunnel", "connected", "slot-A", true, false, true},
      {"switching off", "connected", "slot-A", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::string> owner = c.owner == "active" ? active() : c.owner;
    finish(repo().setVpnOwnerSlot(owner));
    setStatusAnswer(c.status);
    // "prepare" is counted as the sign of a connect, since each connect that passes the guard asks
    // for it.
    std::size_t prepares = callsOf("prepare").size();
    std::size_t switches = callsOf("setBootVpn").size();
    auto task = controller().setBootVpnEnabled(c.enable);
    if (c.refused) {
      EXPECT_THROW(run(std::move(task)), VpnOwnedByOtherAccount);
      // A refused connect must also keep the switch itself from being sent.
      EXPECT_EQ(callsOf("setBootVpn").size(), switches);
      continue;
    }
    run(std::move(task));
    EXPECT_EQ(callsOf("prepare").size(), prepares + (c.connects ? 1 : 0));
    ASSERT_EQ(callsOf("setBootVpn").size(), switches + 1);
    EXPECT_EQ(callsOf("setBootVpn").back().args, Value(Map{{"enabled", c.enable}}));
  }
}

TEST_F(VpnControllerTest, BootVpnStateIsReadAgainAfterTheSwitch) {
  // Two answers in order. "0\n" reads as off without an owner, "1\nslot-A" as on for slot-A. The
  // second can only be seen if the provider drops its earlier value after the switch.
  EXPECT_CALL(platform_.method(testing::kVpnChannel, "getBootVpn"), Call)
      .WillOnce(Return("0\n"))
      .WillOnce(Return("1\nslot-A"));
  auto bootVpn = [&] {
    auto future = container().read(bootVpnProvider.future());
    loop_.runUntil([&] { return future.isCompleted(); });
    return future.await_resume();
  };
  EXPECT_EQ(bootVpn(), BootVpnState{});
  // With its own tunnel already up, the switch goes out without a connect.
  finish(repo().setVpnOwnerSlot(active()));
  setStatusAnswer("connected");
  run(controller().setBootVpnEnabled(true));
  EXPECT_EQ(bootVpn(), (BootVpnState{true, "slot-A"}));
}

TEST_F(VpnControllerTest, ActiveOutboundFollowsTheSelection) {
  finish(repo().setLastAutoResolvedId("stored"));
  // In order: the run's own record, once made, wins over the stored one.
  struct Case {
    std::optional<std::string> selection;
    std::optional<std::string> lastAuto;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt}, {"__direct__", std::nullopt, std::nullopt},
      {"__auto__", std::nullopt, "stored"},       {"nl", "ss", "nl"},
      {"__group__:G", std::nullopt, "ss"},
  };
  // The rows share one controller. The "ss" recorded in the "nl" row is still there for the group
  // row after it, which is why that row expects "ss" and not "stored".
  for (const auto& c : cases) {
    select(c.selection);
    if (c.lastAuto) controller().setLastAuto(c.lastAuto);
    EXPECT_EQ(controller().activeOutboundId(), c.expected) << c.selection.value_or("none");
  }
}

TEST_F(VpnControllerTest, BootProfileOwnerIsAdoptedBeforeTheStateIsPublished) {
  finish(repo().setVpnOwnerSlot("slot-A"));
  EXPECT_CALL(platform_.method(testing::kVpnChannel, "getBootVpn"), Call)
      .WillRepeatedly(Return("1\nslot-B"));
  std::vector<std::pair<std::string, std::optional<std::string>>> published;
  // Notes the stored owner at the very moment a state is published. That is how the test sees that
  // the boot profile's slot was adopted before listeners heard of the state, not after.
  auto subscription = container().listen(
      vpnStatusProvider,
      [&](const ui::AsyncValue<VpnState>*, const ui::AsyncValue<VpnState>& next) {
        if (next.hasValue()) {
          published.emplace_back(vpnStateName(next.value()), repo().getVpnOwnerSlot());
        }
      });
  tunnelIs("connected");
  // Puts a wrong owner in place for the next two events. Seeing slot-B with "disconnected" shows
  // that the adoption begun by "connecting" was finished first; had the second event overtaken it,
  // slot-C would have been seen.
  finish(repo().setVpnOwnerSlot("slot-C"));
  // Back to back: the second waits for the first one's bookkeeping.
  statusEvents_->send("connecting");
  statusEvents_->send("disconnected");
  loop_.runUntil([&] { return published.size() == 3; });

  using Seen = std::pair<std::string, std::optional<std::string>>;
  EXPECT_EQ(published,
            (std::vector<Seen>{
                {"connected", "slot-B"}, {"connecting", "slot-B"}, {"disconnected", "slot-B"}}));
}

}  // namespace
}  // namespace app
