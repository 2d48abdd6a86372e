/*
 * Runs the controller against a fake billing service, a fake secret store and a real settings
 * file, with a loop on virtual time. Each test sets the service's replies, starts the controller
 * through build() or open(), and checks the shown list, the stored values and the PUT requests.
 * Opening again within a test replaces only the provider container, so the stores and the service
 * carry over as they would across a restart of the app. Uploads aren't awaited by the edits, hence
 * the calls to settle() before checking what the service received.
 */
#include "app/features/webdav/webdav_client_controller.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "app/core/network/billing_api_service.h"
#include "app/core/network/billing_api_service_transport.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/webdav/webdav_providers.h"
#include "app/test_support/temp_dir.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "tests/support/fake_service/fake_billing_service.h"
#include "tests/support/test_pki.h"
#include "ui/loop/future.h"
#include "ui/state/provider_container.h"

namespace app {
namespace {

using test_support::kKnownClientId;

const std::string kPath = std::string("/app/account/") + kKnownClientId + "/webdav-connections";
// Written out as literals, so changing a name constant in the controller, which would leave stored
// lists unread, makes these tests fail.
const std::string kListKey = std::string("webdav_connections_v1::a::") + kKnownClientId;
const std::string kPasswordsKey = std::string("webdav_passwords_v1::a::") + kKnownClientId;
const std::string kSyncedKey = std::string("webdav_synced_once_v1::a::") + kKnownClientId;

// Both passwords begin with "pw", which lets one search find either of them in stored text. kWork
// has none and so must leave no entry in the password map.
const WebDavConnection kHome{"h", "Home", "https://home.example/", "anna", "pw1"};
const WebDavConnection kWork{"w", "Work", "https://work.example/", "", ""};
const WebDavConnection kCloud{"c", "Cloud", "https://cloud.example/", "bob", "pw2"};

std::string accountCopy(const std::vector<WebDavConnection>& list) {
  boost::json::array array;
  for (const auto& c : list) array.push_back(c.toAccountJson());
  return boost::json::serialize(array);
}

std::vector<std::string> names(const std::vector<WebDavConnection>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.name);
  return out;
}

class WebDavClientControllerTest : public ::testing::Test {
 protected:
  WebDavClientControllerTest() {
    platform::http::HttpClientOptions http;
    http.trustedCaPem = test_support::testCa().certificatePem();
    api_ = std::make_shared<BillingApiService>(BillingApiTransport::create(
        BillingApiConfig{service_.baseUrl(), service_.baseUrl(), http}));
  }
  ~WebDavClientControllerTest() override {
    // The container goes first and the loop then runs dry, so that coroutines still holding the
    // controller end while the loop, stores and service exist.
    subscription_.cancel();
    container_.reset();
    settle();
  }

  // Drives the loop until the task is complete, so await_resume() can be called directly for the
  // result. For an edit this covers the local writes, not the upload.
  template <class T>
  T finish(ui::Task<T> task) {
    auto result = ui::start(std::move(task));
    EXPECT_TRUE(loop_.runUntil([&] { return result.isCompleted(); }));
    return result.await_resume();
  }

  // Stores a list as an earlier run left it: passwords in the secret store.
  void seed(const std::vector<WebDavConnection>& list, bool syncedOnce) {
    // Replaces the list, the passwords and the synced mark, but leaves the pending mark as it is.
    boost::json::array local;
    boost::json::object passwords;
    for (auto c : list) {
      if (!c.password.empty()) passwords[c.id] = c.password;
      c.password.clear();
      local.push_back(c.toJson());
    }
    finish(store_->setString(kListKey, boost::json::serialize(local)));
    secrets_->entries[kPasswordsKey] = boost::json::serialize(passwords);
    finish(store_->setBool(kSyncedKey, syncedOnce));
  }

  // A controller as the screen first builds it, in a container of its own.
  WebDavClientController& build() {
    // Assigning the new container drops the previous one along with its controller.
    container_ = std::make_unique<ui::ProviderContainer>(std::vector<ui::Override>{
        sharedPreferencesProvider.overrideWithValue(store_),
        secretStoreProvider.overrideWithValue(std::shared_ptr<platform::SecretStore>(secrets_)),
        billingApiServiceProvider.overrideWithValue(api_),
        activeSlotIdProvider.overrideWith([](ui::Ref&) { return std::string(kKnownClientId); })});
    subscription_ = container_->listen(webDavClientProvider, [](auto*, const auto&) {});
    // The controller belongs to the container, so the reference must not be used after the next
    // build() or open().
    return *container_->read(webDavClientProvider.notifier());
  }
  // The same once its start-up work has ended.
  WebDavClientController& open() {
    auto& controller = build();
    auto settled = controller.settled();
    EXPECT_TRUE(loop_.runUntil([&] { return settled.isCompleted(); }));
    settle();
    return controller;
  }

  // Lets uploads started without waiting, and the writes after them, end.
  void settle() {
    // One round isn't enough: an upload that ends resumes its coroutine, which then starts the
    // write clearing the pending mark, and that is new work to wait for.
    for (int i = 0; i < 3; ++i) {
      loop_.pump();
      loop_.runUntil([&] { return !loop_.hasWorkInFlight(); });
    }
  }

  std::vector<WebDavConnection> shown() { return container_->read(webDavClientProvider); }
  int puts() {
    int n = 0;
    // Counts from the start of the test, so a caller interested in one start must subtract the
    // earlier count.
    for (const auto& r : service_.server().requests()) n += r.method == "PUT";
    return n;
  }
  std::string lastPut() {
    // Ends as the newest PUT body, or empty when there was none.
    std::string body;
    for (const auto& r : service_.server().requests()) {
      if (r.method == "PUT") body = r.body;
    }
    return body;
  }

  // Declared first and therefore destroyed last, after the members that may still use it. Likewise
  // dir_ precedes store_, whose initializer takes its path.
  ui::Loop loop_{ui::LoopClock::virtualTime};
  testing::TempDir dir_{"webdav-connections"};
  std::shared_ptr<platform::SettingsStore> store_ =
      std::make_shared<platform::SettingsStore>(dir_.path() / "settings.json");
  std::shared_ptr<platform::FakeSecretStore> secrets_ =
      std::make_shared<platform::FakeSecretStore>();
  test_support::FakeBillingService service_;
  std::shared_ptr<BillingApiService> api_;
  std::unique_ptr<ui::ProviderContainer> container_;
  ui::ProviderSubscription subscription_;
};

TEST_F(WebDavClientControllerTest, PasswordsLiveOnlyInTheSecretStore) {
  // The empty account and the missing synced mark make the first start upload the local list
  // rather than clear it.
  service_.setJsonReply("GET", kPath, 200, accountCopy({}));
  service_.setJsonReply("PUT", kPath, 200, "{}");
  // A list from before the passwords moved out of it.
  auto legacy = kCloud.toJson();
  finish(store_->setString(kListKey, boost::json::serialize(boost::json::array{legacy})));
  auto& controller = open();
  EXPECT_EQ(shown(), std::vector<WebDavConnection>{kCloud});
  finish(controller.add(kHome));
  finish(controller.add(kWork));
  settle();
  const std::string stored = store_->getString(kListKey).value_or("");
  EXPECT_EQ(stored.find("pw"), std::string::npos) << stored;
  // Compared as parsed values, so the order of the keys doesn't matter.
  EXPECT_EQ(boost::json::parse(secrets_->entries[kPasswordsKey]),
            boost::json::parse(R"({"c":"pw2","h":"pw1"})"));
  // The account copy carries them, over the service's connection.
  EXPECT_NE(lastPut().find("\"pw1\""), std::string::npos);
  // Read back by the next start, edited and removed by id.
  service_.setJsonReply("GET", kPath, 200, accountCopy({kCloud, kHome, kWork}));
  auto& again = open();
  EXPECT_EQ(shown(), (std::vector<WebDavConnection>{kCloud, kHome, kWork}));
  finish(again.update({"h", "Home 2", "https://home.example/", "anna", "new"}));
  finish(again.remove("c"));
  EXPECT_EQ(names(shown()), (std::vector<std::string>{"Home 2", "Work"}));
  // The map is rebuilt from the whole list at each write, which is how the removed connection's
  // password disappears and the edited one is replaced.
  EXPECT_EQ(boost::json::parse(secrets_->entries[kPasswordsKey]),
            boost::json::parse(R"({"h":"new"})"));
}

TEST_F(WebDavClientControllerTest, ReconciliationDecidesByTheSlotsHistory) {
  struct Case {
    const char* what;
    std::vector<WebDavConnection> local;
    bool syncedOnce;
    std::string reply;  // the body of the account copy, with status 200
    std::vector<std::string> shown;
    int uploads;
    bool syncedAfter;
  };
  // The first and third cases get the same empty reply and differ in the synced mark: unset, the
  // list is uploaded with one PUT; set, it is emptied with none. In the last three the fetch
  // fails, so both the list and the mark must stay as seeded, which is why syncedAfter repeats
  // syncedOnce there.
  const Case cases[] = {
      {"first meeting: the local list goes to an empty account",
       {kHome, kWork},
       false,
       accountCopy({}),
       {"Home", "Work"},
       1,
       true},
      {"the account's list wins when it has one",
       {kHome},
       false,
       accountCopy({kCloud}),
       {"Cloud"},
       0,
       true},
      {"later, an emptied account empties the list", {kHome}, true, accountCopy({}), {}, 0, true},
      {"entries without an id are dropped",
       {},
       true,
       R"([{"conn_id":"","name":"X","url":"u"},{"conn_id":"c","name":"Cloud"}])",
       {"Cloud"},
       0,
       true},
      {"an empty body is a failed fetch", {kHome}, true, "", {"Home"}, 0, true},
      {"so is anything but a list", {kHome}, false, R"({"connections":[]})", {"Home"}, 0, false},
      {"and a list of anything but objects", {kHome}, false, "[1]", {"Home"}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    seed(c.local, c.syncedOnce);
    // Sent as a raw body, since some cases need an empty or wrongly shaped reply under a JSON
    // content type.
    service_.setReply("GET", kPath, {200, {{"Content-Type", "application/json"}}, c.reply});
    service_.setJsonReply("PUT", kPath, 200, "{}");
    const int before = puts();
    open();
    EXPECT_EQ(names(shown()), c.shown);
    EXPECT_EQ(puts() - before, c.uploads);
    EXPECT_EQ(store_->getBool(kSyncedKey).value_or(false), c.syncedAfter);
  }
}

TEST_F(WebDavClientControllerTest, AChangeWhoseUploadFailedIsNotUndoneByTheOlderCopy) {
  seed({kHome}, true);
  service_.setJsonReply("GET", kPath, 200, accountCopy({kHome}));
  service_.setJsonReply("PUT", kPath, 503, R"({"detail":"down"})");
  auto& controller = open();
  // Completes despite the 503, because an edit waits only for the local writes. The failed upload
  // leaves the pending mark set.
  finish(controller.add(kCloud));
  finish(controller.remove("h"));
  settle();
  // The next start meets the account copy without the changes: the pending list goes up.
  service_.setJsonReply("PUT", kPath, 200, "{}");
  // Fetches Home alone while the stored list is Cloud alone. The pending mark sends Cloud up, and
  // the accepted upload clears the mark.
  open();
  EXPECT_EQ(names(shown()), std::vector<std::string>{"Cloud"});
  EXPECT_EQ(boost::json::parse(lastPut()).at("connections").as_array().size(), 1u);
  // Taken by the service: from now on the account's copy counts again.
  service_.setJsonReply("GET", kPath, 200, accountCopy({kWork}));
  // Nothing is pending now, so the fetched Work replaces Cloud.
  open();
  EXPECT_EQ(names(shown()), std::vector<std::string>{"Work"});
}

TEST_F(WebDavClientControllerTest, AChangeMadeWhileTheCopyIsFetchedIsKept) {
  seed({kHome}, true);
  service_.setJsonReply("GET", kPath, 200, accountCopy({kHome}));
  service_.setJsonReply("PUT", kPath, 200, "{}");
  service_.server().hold();
  // Not open(), which waits for the reconciliation and couldn't finish while the server holds its
  // replies.
  auto& controller = build();
  // Once the request has arrived, the change count for this fetch is already taken, so the add
  // below surely counts as later.
  ASSERT_TRUE(loop_.runUntil([&] { return !service_.server().requests().empty(); }));
  finish(controller.add(kWork));
  service_.server().release();
  auto settled = controller.settled();
  ASSERT_TRUE(loop_.runUntil([&] { return settled.isCompleted(); }));
  settle();
  // Work survives in either order: if the add is still pending, the local list is uploaded; if its
  // upload has cleared the mark, changes_ at 1 against 0 keeps the fetched copy from being
  // adopted.
  EXPECT_EQ(names(shown()), (std::vector<std::string>{"Home", "Work"}));
}

}  // namespace
}  // namespace app
