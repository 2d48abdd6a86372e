/*
 * Drives the account menu by taps on a small page and checks the results on screen, in the
 * settings store and in the file server controllers. A test first prepares slots and settings
 * through the repository and scripts the fake service's replies, then shows the page and picks a
 * menu entry. Effects that arrive later, such as an account fetch, are awaited with settleUntil
 * before anything that depends on them is checked.
 */
#include "app/features/premium/account_menu_button.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/features/premium/account_screens_fixture.h"
#include "platform/http/http_client.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// A title bar with the menu over a body that reads the active slot as a screen would.
class SlotPage : public ui::ConsumerWidget {
 public:
  // Slot id and e-mail are separate lines, so a test can wait for either. The e-mail reads "-"
  // while the account has no value yet, and also when the value is null.
  ui::WidgetPtr build(ui::BuildContext&, ui::WidgetRef& ref) const override {
    const std::string& slot = ref.watch(activeSlotIdProvider);
    const auto& account = ref.watch(activeAccountProvider);
    std::string email = account.hasValue() && account.value() ? account.value()->email : "-";
    return ui::Scaffold(
        {.appBar = ui::AppBar({.title = ui::Text("Page"), .actions = {AccountMenuButton()}}),
         .body = ui::Column({ui::Text("slot " + slot), ui::Text("account " + email)})});
  }
};

class AccountMenuTest : public testing::AccountScreensFixture {
 protected:
  // Returns the active slot's id, so it names the first slot when called before addSlot.
  std::string legacy() { return repo().getOrCreateClientId(); }
  // The new slot also becomes the active one, which is why several tests switch back afterwards.
  std::string addSlot() { return run(repo().addAccountSlot()); }
  // A second call for the same slot changes what the next fetch gets. The e-mail is pasted into
  // the JSON unescaped, so it must hold no quotes or backslashes.
  void signedIn(const std::string& slot, const std::string& email) {
    service_.setJsonReply("GET", "/app/account/" + slot, 200,
                          R"({"email":")" + email + R"(","devices":[]})");
  }
  void showMenuPage() {
    show([]() -> ui::WidgetPtr { return std::make_shared<SlotPage>(); });
  }
  // Counts from the start of the test, whatever the method, so compare it with an earlier count to
  // see new requests.
  int fetches(const std::string& target) {
    int n = 0;
    for (const auto& r : service_.server().requests()) n += r.target == target;
    return n;
  }
  void openMenu() { tester_.tap(tester_.tooltip("Accounts")); }
  // The entry must be the full text shown in the menu. The page puts "account " before an e-mail,
  // so the two texts stay distinct.
  void choose(const std::string& entry) {
    openMenu();
    tester_.tap(tester_.text(entry));
    settle();
  }
  // The slot's own folder and port, so that its file server can start on loopback.
  void giveFolder(const std::string& slot) {
    auto folder = dir_ / ("folder-" + slot.substr(0, 6));
    std::filesystem::create_directories(folder);
    run(store_->setString(repo().scopedKeyFor("fs_root", slot), folder.string()));
    // Port 0 lets the system pick a free port; the real one is read later from the controller's
    // boundPort.
    run(store_->setInt(repo().scopedKeyFor("fs_port", slot), 0));
  }
  FileServerController& server(const std::string& slot) {
    return *tester_.container().read(fileServerControllerProvider(slot));
  }
};

TEST_F(AccountMenuTest, EntriesFollowTheSlotListAndTheActiveSlot) {
  showMenuPage();
  // No client id has been asked for yet, so adding is offered but no slot is listed.
  openMenu();
  EXPECT_TRUE(shows("Add account"));
  EXPECT_FALSE(shows("Remove account"));
  EXPECT_FALSE(showsPart("Аккаунт "));
  tester_.tapBarrier();

  const std::string first = legacy();
  const std::string second = addSlot();
  // addSlot left the second slot active; the menu must first be seen with the legacy slot active.
  run(repo().switchActiveSlot(first));
  tester_.pump();
  openMenu();
  // Neither slot has a label or an e-mail, so both entries fall back to the id prefix.
  EXPECT_TRUE(shows("Аккаунт " + first.substr(0, 6)));
  EXPECT_TRUE(shows("Аккаунт " + second.substr(0, 6)));
  EXPECT_TRUE(shows("Add account"));
  EXPECT_FALSE(shows("Remove account")) << "the legacy slot is never removed";
  tester_.tapBarrier();

  run(repo().switchActiveSlot(second));
  openMenu();
  EXPECT_TRUE(shows("Remove account"));
}

TEST_F(AccountMenuTest, SwitchingPublishesTheSlotAndEverySettingFollowsIt) {
  const std::string first = legacy();
  const std::string second = addSlot();
  run(repo().switchActiveSlot(first));
  signedIn(first, "anna@example.com");
  signedIn(second, "boris@example.com");
  // Written under the second slot's key, so the getter, which reads the active slot's value, must
  // stay false until the switch.
  run(store_->setBool(repo().scopedKeyFor("skelvan.app.auto_connect_on_launch.v1", second), true));
  giveFolder(second);
  run(store_->setBool(repo().scopedKeyFor("skelvan.app.remote_access_autostart.v1", second), true));
  showMenuPage();
  ASSERT_TRUE(settleUntil([&] { return shows("account anna@example.com"); }));
  EXPECT_FALSE(repo().getAutoConnectOnLaunch());

  // The second account has not been fetched yet, so its entry shows the id prefix. The first slot
  // is later chosen by e-mail, because its fetch has put the address into the slot list.
  choose("Аккаунт " + second.substr(0, 6));
  ASSERT_TRUE(settleUntil([&] { return shows("account boris@example.com"); }));
  EXPECT_TRUE(shows("slot " + second));
  EXPECT_EQ(store_->getString("skelvan.accounts.active.v1"), second);
  EXPECT_TRUE(repo().getAutoConnectOnLaunch());
  EXPECT_TRUE(server(second).state().running);
  EXPECT_TRUE(server(second).state().config.remoteEnabled) << "its remote access starts by itself";
  EXPECT_EQ(store_->getBool(repo().scopedKeyFor("fs_remote_enabled", second)), true);

  // The server answers on loopback.
  int port = server(second).state().boundPort;
  platform::http::HttpClient http;
  auto reply = run(
      http.send({.method = "OPTIONS", .url = "http://127.0.0.1:" + std::to_string(port) + "/"}));
  // Any answer below 500 proves that the server is listening, even a refusal such as 401.
  EXPECT_LT(reply.status, 500);

  // Back again: the first slot has no folder, so its server cannot start, and its remote
  // access is left alone.
  choose("anna@example.com");
  ASSERT_TRUE(settleUntil([&] { return shows("account anna@example.com"); }));
  EXPECT_FALSE(repo().getAutoConnectOnLaunch());
  EXPECT_FALSE(server(first).state().running);
  EXPECT_FALSE(server(first).state().config.remoteEnabled);
  EXPECT_TRUE(server(second).state().running) << "the other slot's server keeps serving";
}

TEST_F(AccountMenuTest, ChoosingTheActiveSlotChangesNoSettingButBringsItsServerUp) {
  legacy();
  const std::string second = addSlot();
  giveFolder(second);
  signedIn(second, "boris@example.com");
  showMenuPage();
  ASSERT_TRUE(settleUntil([&] { return shows("account boris@example.com"); }));
  // Showing the page does not start the server, so a running server later on must come from the
  // choice.
  ASSERT_FALSE(server(second).state().running);
  // The page has already fetched the account once, so only an increase over this count shows a
  // fresh fetch.
  const int fetchesBefore = fetches("/app/account/" + second);

  choose("boris@example.com");
  ASSERT_TRUE(settleUntil([&] { return server(second).state().running; }));
  EXPECT_GT(fetches("/app/account/" + second), fetchesBefore) << "the account is fetched afresh";
  EXPECT_EQ(store_->getString("skelvan.accounts.active.v1"), second);
  // An absent key and a stored false both count as off.
  EXPECT_EQ(store_->getBool(repo().scopedKeyFor("fs_remote_enabled", second)).value_or(false),
            false)
      << "remote access stays off without its autostart flag";
}

TEST_F(AccountMenuTest, AddingMakesAnEmptySlotActive) {
  legacy();
  showMenuPage();
  choose("Add account");
  auto slots = repo().listAccountSlots();
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[1].email, "");
  // The repository must agree with the list about which slot is active, not just the page.
  EXPECT_EQ(repo().getOrCreateClientId(), slots[1].clientId);
  EXPECT_TRUE(shows("slot " + slots[1].clientId));
  EXPECT_FALSE(server(slots[1].clientId).state().running) << "a new slot has no folder to serve";
}

// One way a removal can go: whether the slot has a device id to unregister, and whether the
// service gives a readable reply. The slot must leave this device in each case.
struct RemovalCase {
  const char* name;
  bool registered;
  bool reachable;
};

class AccountMenuRemovalTest : public AccountMenuTest,
                               public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(AccountMenuRemovalTest, RemovingAsksThenDropsTheSlotAndUnregistersItsDevice) {
  const auto& c = GetParam();
  const std::string first = legacy();
  const std::string second = addSlot();
  // A third slot keeps two in the list after the removal, so falling back to the first one is a
  // real choice.
  addSlot();
  run(repo().switchActiveSlot(second));
  // The device id is stored for the active slot, so this must come after the switch. It matches
  // the 77 in the scripted DELETE path.
  if (c.registered) run(repo().setDeviceId(77));
  run(store_->setString(repo().scopedKeyFor("fs_user", second), "someone"));
  run(repo().setVpnOwnerSlot(second));
  service_.setJsonReply("DELETE", "/app/account/" + second + "/devices/77", 204, "");
  // The service still receives requests but answers with garbage, so the DELETE is counted
  // although it fails.
  if (!c.reachable) service_.server().setBehaviour(test_support::PeerBehaviour::garbage);
  showMenuPage();

  choose("Remove account");
  EXPECT_TRUE(showsPart("The account itself is not deleted"));
  tester_.tap(tester_.text("Cancel"));
  EXPECT_EQ(repo().listAccountSlots().size(), 3u);

  choose("Remove account");
  // Narrowed to a button inside the dialog, so that the same words elsewhere on screen are not
  // tapped.
  tester_.tap(
      tester_.descendant(tester_.descendant(tester_.kind("alertDialog"), tester_.kind("button")),
                         tester_.text("Remove account")));
  ASSERT_TRUE(settleUntil([&] { return repo().listAccountSlots().size() == 2u; }));
  EXPECT_TRUE(settleUntil([&] { return shows("slot " + first); })) << "the first slot of the list";
  EXPECT_EQ(repo().getOrCreateClientId(), first);
  EXPECT_FALSE(store_->containsKey(repo().scopedKeyFor("fs_user", second)));
  // The removed slot owned the VPN, so the owner entry must go with it.
  EXPECT_EQ(repo().getVpnOwnerSlot(), std::nullopt);
  int deletes = 0;
  for (const auto& r : service_.server().requests()) deletes += r.method == "DELETE";
  if (c.registered) {
    // At least one, so a repeated attempt after a bad reply is accepted too.
    EXPECT_GE(deletes, 1);
  } else {
    EXPECT_EQ(deletes, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Removal, AccountMenuRemovalTest,
                         ::testing::Values(RemovalCase{"registered", true, true},
                                           RemovalCase{"unreachable", true, false},
                                           RemovalCase{"neverRegistered", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountMenuTest, AnAccountEmailGoesIntoTheSlotListOnceEvenWhenRefused) {
  const std::string first = legacy();
  const std::string second = addSlot();
  run(repo().updateSlotMeta(first, "anna@example.com"));
  signedIn(second, "Boris@example.com");
  showMenuPage();
  ASSERT_TRUE(settleUntil([&] { return shows("account Boris@example.com"); }));
  // The text can appear before the e-mail has been written to the slot list, so the write gets
  // time to finish.
  settle();
  EXPECT_EQ(repo().listAccountSlots()[1].email, "Boris@example.com");

  // The service now says this slot is the account the first slot holds: the store refuses,
  // and the menu does not ask again frame after frame.
  signedIn(second, " ANNA@example.com");
  invalidateActiveAccount(tester_.container());
  // Two spaces: one from the page's own text, one from the untrimmed e-mail.
  ASSERT_TRUE(settleUntil([&] { return shows("account  ANNA@example.com"); }));
  // Retrying the refused write on each rebuild would keep scheduling frames, and the page would
  // never settle.
  EXPECT_NO_THROW(tester_.pumpAndSettle());
  EXPECT_EQ(repo().listAccountSlots()[1].email, "Boris@example.com");
}

}  // namespace
}  // namespace app
