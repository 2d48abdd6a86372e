#include "app/features/home/account_upkeep.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/features/home/home_upkeep_fixture.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/ru_apps_bypass_notifier.h"
#include "ui/channels/channel_errors.h"

namespace app {
namespace {

using ::testing::AnyNumber;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Return;
using ::testing::SizeIs;
using ::testing::Throw;

// The second device has a null name and is blocked, yet both are expected in the sync pass, as
// "d11,d12".
std::string accountJson(const std::string& email) {
  return R"({"email": ")" + email + R"(", "devices": [
              {"device_id": 11, "name": "laptop", "ip": "10.8.0.2", "created_at": "2024-05-01"},
              {"device_id": 12, "name": null, "ip": "10.8.0.3", "created_at": "2024-05-02",
               "status": "blocked"}]})";
}

class SlotFileServersUpkeepTest : public testing::HomeUpkeepFixture {
 protected:
  void accountOf(const std::string& slot, int status, const std::string& json) {
    service_.setJsonReply("GET", "/app/account/" + slot, status, json);
  }
  // The comparison adds 1 for a match and 0 otherwise. The full path is compared, so fetches for
  // other slots do not count.
  int accountFetches(const std::string& slot) {
    int n = 0;
    for (const auto& r : requests("GET")) n += r.target == "/app/account/" + slot;
    return n;
  }
};

// The slots that fail in different ways sit between two good ones, so events for `second` prove
// that the loop went on after each failure.
TEST_F(SlotFileServersUpkeepTest, OtherSlotsGetTheirAccountsAndASyncPass) {
  const std::string active = repo().getOrCreateClientId();
  const std::string signedIn = addInactiveSlot();
  const std::string failing = addInactiveSlot();
  const std::string noEmail = addInactiveSlot();
  const std::string unknown = addInactiveSlot();
  const std::string refusing = addInactiveSlot();
  const std::string second = addInactiveSlot();
  accountOf(signedIn, 200, accountJson("anna@example.com"));
  accountOf(failing, 502, R"({"detail": "bad gateway"})");
  accountOf(noEmail, 200, accountJson(""));
  accountOf(refusing, 200, accountJson("vera@example.com"));
  // This slot's account is fetched without trouble, but applying it fails, so neither its apply
  // nor its sync appears in the events.
  fileServers_->refusedSlot = refusing;
  accountOf(second, 200, accountJson("boris@example.com"));
  (void)unknown;  // the service answers 404

  run(syncNonActiveSlotAccounts(ops()));
  loop_.pump();
  // The active slot is skipped before any request, not merely left out of the applying.
  EXPECT_EQ(accountFetches(active), 0);
  EXPECT_THAT(
      fileServers_->events,
      ElementsAre("apply " + signedIn + " anna@example.com", "sync " + signedIn + " d11,d12",
                  "apply " + second + " boris@example.com", "sync " + second + " d11,d12"));
}

TEST_F(SlotFileServersUpkeepTest, NothingMoreStartsOnceTheScreenIsGone) {
  const std::string first = addInactiveSlot();
  const std::string second = addInactiveSlot();
  accountOf(first, 200, accountJson("anna@example.com"));
  accountOf(second, 200, accountJson("boris@example.com"));
  // The screen goes away in the middle of the first slot's apply. That slot still gets its sync
  // pass, because the mounted check comes only at the next turn of the loop, before the second
  // slot's fetch.
  fileServers_->onApply = [this] { *mounted_ = false; };

  run(syncNonActiveSlotAccounts(ops()));
  EXPECT_EQ(accountFetches(second), 0);
  EXPECT_THAT(fileServers_->events,
              ElementsAre("apply " + first + " anna@example.com", "sync " + first + " d11,d12"));

  fileServers_->events.clear();
  // Each read of the service goes to both of its addresses at once (here the same stand-in),
  // and the slower one may land after the answer was taken.
  ASSERT_TRUE(loop_.runUntil([&] { return accountFetches(first) == 2; }));
  // Counted only after both requests have landed; a late one would otherwise look like a fetch
  // made by the unmounted run below.
  const int fetched = accountFetches(first);
  run(syncNonActiveSlotAccounts(ops()));
  maybeSyncFolders(ops());
  kickSlotAutostart(ops());
  loop_.pump();
  EXPECT_EQ(accountFetches(first), fetched);
  EXPECT_THAT(fileServers_->events, IsEmpty());
  EXPECT_EQ(autostart_->kicks, 0);

  *mounted_ = true;
  // The same call now counts, which shows that the zero above came from the unmounted scope.
  kickSlotAutostart(ops());
  EXPECT_EQ(autostart_->kicks, 1);
}

TEST_F(SlotFileServersUpkeepTest, ActiveSlotSyncsOnlyWithAnAccountAlreadyFetched) {
  const std::string active = repo().getOrCreateClientId();
  accountOf(active, 200, accountJson("anna@example.com"));
  // The service would answer for this slot, but the job looks only at what the provider already
  // holds.
  maybeSyncFolders(ops());
  loop_.pump();
  EXPECT_THAT(fileServers_->events, IsEmpty());

  // Completing this read gives the provider its value, which is what lets the second call sync.
  auto fetched = c().read(accountProvider(active).future());
  ASSERT_TRUE(loop_.runUntil([&] { return fetched.isCompleted(); }));
  maybeSyncFolders(ops());
  loop_.pump();
  EXPECT_THAT(fileServers_->events,
              ElementsAre("apply " + active + " anna@example.com", "sync " + active + " d11,d12"));
}

class SystemNoticeTest : public testing::HomeUpkeepFixture {
 protected:
  SystemNoticeTest() {
    // Lets the channel accept notices in any number; the tests count them through forwarded()
    // instead.
    EXPECT_CALL(platform_.method(testing::kVpnChannel, "notifySystemMessage"), Call)
        .Times(AnyNumber());
  }
  std::vector<std::string> forwarded() {
    std::vector<std::string> texts;
    for (const auto& call : callsOf("notifySystemMessage"))
      texts.push_back(call.args.asMap().find(ui::Value("text"))->asString());
    return texts;
  }
};

TEST_F(SystemNoticeTest, EachNoticeIsForwardedOnceEvenAcrossRestarts) {
  run(maybeNotifySystemMessage(ops()));
  run(maybeNotifySystemMessage(ops()));
  restart();
  run(maybeNotifySystemMessage(ops()));
  // Three runs with a restart between them give one notice, so the id is kept outside the running
  // app. The spaces around the text are passed on unchanged.
  EXPECT_THAT(forwarded(), ElementsAre("  Плановые работы в 03:00  "));

  struct Case {
    const char* name;
    std::string json;
    bool shown;
  };
  // The first two cases carry the same id 8 as the last one. If a hidden notice had its id stored,
  // the last case would be held back and fail.
  const std::vector<Case> cases = {
      {"inactive", R"({"active": false, "text": "x", "id": 8})", false},
      {"blank text", R"({"active": true, "text": "   ", "id": 8})", false},
      {"no id", R"({"active": true, "text": "x"})", false},
      {"service down", "", false},
      {"new notice", R"({"active": true, "text": "Новое", "id": 8})", true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto before = forwarded().size();
    // An empty body stands for a service that answers 503.
    if (tc.json.empty()) {
      service_.setJsonReply("GET", "/app/system-message", 503, "{}");
    } else {
      service_.setJsonReply("GET", "/app/system-message", 200, tc.json);
    }
    run(maybeNotifySystemMessage(ops()));
    EXPECT_EQ(forwarded().size() - before, tc.shown ? 1u : 0u);
  }
  EXPECT_EQ(repo().getNotifiedSystemMessageId(), 8);
}

// Sets up what a restart needs, a default server, and a service list that names one package as
// domestic.
class DomesticAppsSeedTest : public testing::HomeUpkeepFixture {
 protected:
  DomesticAppsSeedTest() {
    addServers({testing::nlServer()});
    finish(repo().setDefaultServerId("nl"));
    service_.setJsonReply("GET", "/app/ru-apps", 200, R"([{"package": "ru.sberbank.app"}])");
  }
  void installed(const std::vector<std::string>& ids) {
    ui::List apps;
    // Raised before use, so the first app gets uid 10101 and the second 10102.
    std::int64_t uid = 10100;
    for (const auto& id : ids)
      apps.push_back(ui::Map{{"packageName", id}, {"appName", id}, {"uid", ++uid}});
    EXPECT_CALL(platform_.method(testing::kVpnChannel, "getInstalledApps"), Call)
        .WillRepeatedly(Return(ui::Value(apps)));
  }
  std::size_t restarts() { return callsOf("startVpn").size(); }
};

TEST_F(DomesticAppsSeedTest, RunningTunnelRestartsOnlyWhenTheSetChanged) {
  // Only an active tunnel is restarted, so without this the first case would see no startVpn call.
  tunnelIs("connected");
  struct Case {
    const char* name;
    std::vector<std::string> installed;
    bool listFails;
    bool restarted;
  };
  // The cases build on each other: the first adds the domestic app, the second lists the same apps
  // in another order, and the third must keep the earlier result.
  const std::vector<Case> cases = {
      {"a domestic app appears", {"ru.sberbank.app", "org.example.notes"}, false, true},
      {"nothing new", {"org.example.notes", "ru.sberbank.app"}, false, false},
      {"installed apps cannot be listed", {}, true, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    if (tc.listFails) {
      // The newest matching expectation wins in gMock, so this one replaces the lists given by
      // earlier cases.
      EXPECT_CALL(platform_.method(testing::kVpnChannel, "getInstalledApps"), Call)
          .WillRepeatedly(Throw(ui::PlatformException("denied")));
    } else {
      installed(tc.installed);
    }
    const auto before = restarts();
    run(seedRuBypassApps(ops()));
    EXPECT_EQ(restarts() - before, tc.restarted ? 1u : 0u);
  }
  // The failed listing did not clear the set, and the app that is not on the service's list never
  // entered it.
  EXPECT_THAT(c().read(ruAppsBypassProvider), ElementsAre("ru.sberbank.app"));
}

}  // namespace
}  // namespace app
