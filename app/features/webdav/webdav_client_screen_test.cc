#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "app/core/network/billing_api_service.h"
#include "app/features/providers/providers.h"
#include "app/features/webdav/webdav_screens_fixture.h"

namespace app::testing {
namespace {

using ::testing::_;
using ::testing::Return;

// The connections screen with the service unreachable: every change stays on this device.
class WebDavClientScreenTest : public WebDavScreensTest {
 protected:
  void show() {
    tester.pumpWidget(ScreenTestApp(router_));
    router_.go("/webdav-client");
    settle([&] { return tester.exists(tester.key(ui::Key("wc-add"))); }, "the screen");
  }
  void fillAndSave(const std::string& name, const std::string& address) {
    tester.enterText(tester.key(ui::Key("wc-name")), name);
    tester.enterText(tester.key(ui::Key("wc-url")), address);
    tester.tap(tester.key(ui::Key("wc-save")));
    tester.pump();
  }
  std::vector<WebDavConnection> stored() { return tester.container().read(webDavClientProvider); }
  std::string scoped(const char* key) {
    return tester.container().read(routingRepositoryProvider)->accountScopedKey(key);
  }
};

TEST_F(WebDavClientScreenTest, TypedCredentialsLeaveTheAddressAtOnceAndPasswordsTheList) {
  show();
  EXPECT_TRUE(tester.exists(tester.text("No connections")));
  tester.tap(tester.key(ui::Key("wc-add")));
  tester.pump();
  tester.enterText(tester.key(ui::Key("wc-url")), "https://anna:s%3Acret@dav.example/files/");
  tester.pump();
  EXPECT_EQ(tester.fieldText(tester.key(ui::Key("wc-url"))), "https://dav.example/files/");
  EXPECT_EQ(tester.fieldText(tester.key(ui::Key("wc-login"))), "anna");
  EXPECT_EQ(tester.fieldText(tester.key(ui::Key("wc-pass"))), "s:cret");
  tester.tap(tester.key(ui::Key("wc-save")));
  tester.pump();
  EXPECT_TRUE(tester.exists(tester.text("Enter name and address")));
  tester.enterText(tester.key(ui::Key("wc-name")), " Files ");
  tester.tap(tester.key(ui::Key("wc-save")));
  settle([&] { return tester.exists(tester.text("Files")); }, "the card");
  EXPECT_TRUE(tester.exists(tester.text("anna@https://dav.example/files/")));
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].id.size(), 36u);
  const std::string passwords = scoped("webdav_passwords_v1");
  settle([&] { return secrets_->entries.contains(passwords); }, "the secret store");
  const std::string list = store_->getString(scoped("webdav_connections_v1")).value_or("");
  EXPECT_NE(list.find("dav.example"), std::string::npos) << list;
  EXPECT_EQ(list.find("s:cret"), std::string::npos) << list;
  EXPECT_NE(secrets_->entries[passwords].find("s:cret"), std::string::npos);
}

TEST_F(WebDavClientScreenTest, CardsOfferTheirActionsAndTheOwnServerComesFirst) {
  own_ = WebDavConnection{kOwnServersId, "", "https://relay.example/fs/tok/", "skelvan", "pw"};
  show();
  auto controller = tester.container().read(webDavClientProvider.notifier());
  finish(controller->add({"a", "Alpha", "https://a.example/", "", ""}));
  finish(controller->add({"b", "", "ftp://b.example/", "bob", "x y"}));
  tester.pump();
  EXPECT_TRUE(tester.exists(tester.text("My devices")));
  EXPECT_LT(tester.rect(tester.text("My devices")).y, tester.rect(tester.text("Alpha")).y);
  // A card without a name shows its address.
  EXPECT_TRUE(tester.exists(tester.text("ftp://b.example/")));

  tester.tap(tester.key(ui::Key(std::string("wc-menu:") + kOwnServersId)));
  tester.pump();
  EXPECT_TRUE(tester.exists(tester.text("Copy link")));
  EXPECT_FALSE(tester.exists(tester.text("Edit")));
  EXPECT_FALSE(tester.exists(tester.text("Delete")));
  EXPECT_CALL(tester.platform().method(ui::kClipboardChannel, "setText"),
              Call(ui::Value(ui::Map{{"text", "https://skelvan:pw@relay.example/fs/tok/"}})))
      .WillOnce(Return(ui::Value()));
  tester.tap(tester.text("Copy link"));
  settleOn("Link copied");

  // Mounting an address that is not a web address runs nothing and says why.
  tester.tap(tester.key(ui::Key("wc-mount:b")));
  settle([&] { return tester.exists(tester.textContaining("Could not mount: ")); }, "mount");

  // Edit keeps the id and the place; delete asks first.
  tester.tap(tester.key(ui::Key("wc-menu:a")));
  tester.pump();
  tester.tap(tester.text("Edit"));
  tester.pump();
  EXPECT_EQ(tester.fieldText(tester.key(ui::Key("wc-url"))), "https://a.example/");
  tester.enterText(tester.key(ui::Key("wc-name")), "Alpha 2");
  tester.tap(tester.key(ui::Key("wc-save")));
  settleOn("Alpha 2");
  EXPECT_EQ(stored()[0], (WebDavConnection{"a", "Alpha 2", "https://a.example/", "", ""}));

  tester.tap(tester.key(ui::Key("wc-menu:b")));
  tester.pump();
  tester.tap(tester.text("Delete"));
  tester.pump();
  EXPECT_TRUE(tester.exists(tester.text("Delete connection “ftp://b.example/”?")));
  tester.tap(tester.text("Delete"));
  settle([&] { return stored().size() == 1; }, "the deletion");
  EXPECT_FALSE(tester.exists(tester.text("ftp://b.example/")));
}

}  // namespace
}  // namespace app::testing
