// The own server page over the real controllers, a scripted program and router: the cards in
// each state, the dialogs and their checks, and the WireGuard devices.
#include "app/features/myserver/my_server_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/features/myserver/device_file_save.h"
#include "app/features/myserver/my_server_manual_dialog.h"
#include "app/features/myserver/my_server_screen_fixture.h"
#include "app/features/myserver/self_server_configs.h"
#include "platform/settings/atomic_file.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using RunState = SelfServerRunState;
using ::testing::HasSubstr;
using ::testing::Not;

// Enough for a link once a host is known. The short id is left out, so the tests can also check
// that its row stays away.
const SelfServerParams kComplete{.uuid = "u-1", .privateKey = "k", .publicKey = "p", .port = 443};

class MyServerScreenTest : public testing::MyServerScreenFixture {
 protected:
  // The cards build their keys from a prefix: "proxy-" gives "proxy-power" and "wg-" gives
  // "wg-power", so one helper serves both servers.
  ui::Finder powerButton(const std::string& prefix) {
    return tester_.key(ui::Key(prefix + "power"));
  }
  bool powerReads(const std::string& prefix, const std::string& label) {
    return tester_.exists(tester_.descendant(powerButton(prefix), tester_.text(label)));
  }
  // The group starts closed on an empty store, so one tap opens it; over a store that remembers it
  // as open the tap would close it.
  void showWithVlessOpen() {
    show();
    open("VLESS server on this computer");
  }
  void storeProxyParams(const SelfServerParams& params) {
    auto repo = selfRepo();
    run(repo.save(params));
  }
  // Types into the dialog's one field and saves.
  void answerDialog(const std::string& text) {
    tester_.enterText(tester_.key(ui::Key("dialog-field")), text);
    tester_.tap(tester_.key(ui::Key("dialog-save")));
    settle();
  }
};

// Publishes each state straight into the controller, with no daemon involved, so that short-lived
// ones such as starting hold still while the card is checked.
TEST_F(MyServerScreenTest, PowerCardShowsEveryStateWithItsErrorAndButton) {
  showWithVlessOpen();
  struct Case {
    RunState run;
    std::optional<SelfServerError> error;
    bool busy;
    const char* state;
    // Null means that the error line must be absent.
    const char* errorText;
    const char* button;
  };
  // The failed rows share one headline and one button, so the error line alone tells them apart.
  const Case cases[] = {
      {RunState::stopped, {}, false, "Server is off", nullptr, "Start server"},
      {RunState::starting, {}, true, "Starting…", nullptr, "Start server"},
      {RunState::running, {}, false, "Server is running", nullptr, "Stop server"},
      {RunState::stopping, {}, true, "Starting…", nullptr, "Start server"},
      {RunState::failed, SelfServerError::noHelper, false, "Could not start",
       "The Orvandel Connect service is not responding.", "Start server"},
      {RunState::failed, SelfServerError::portBusy, false, "Could not start",
       "The port is taken by another program.", "Start server"},
      {RunState::failed, SelfServerError::startFailed, false, "Could not start",
       "The server did not start. Details are in Settings → Logs.", "Start server"},
      {RunState::failed, SelfServerError::keygenFailed, false, "Could not start",
       "Could not create keys. Check the app installation.", "Start server"},
      {RunState::failed, SelfServerError::natConflict, false, "Could not start",
       "This computer already has a NAT (WSL, Docker or Hyper-V).", "Start server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state + std::string(" ") + c.button);
    // Run, error and busy are set together for each case, so an error from the row before cannot
    // linger.
    proxy().publish([&](SelfServerState& s) {
      s.run = c.run;
      s.error = c.error;
      s.busy = c.busy;
    });
    tester_.pump();
    EXPECT_EQ(textOf("proxy-state"), c.state);
    if (c.errorText) {
      EXPECT_THAT(textOf("proxy-error"), HasSubstr(c.errorText));
    } else {
      EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("proxy-error"))));
    }
    EXPECT_TRUE(powerReads("proxy-", c.button));
    // While an action is under way the power and recheck buttons are locked, but the host can
    // still be set by hand.
    EXPECT_EQ(tester_.isEnabled(powerButton("proxy-")), !c.busy);
    EXPECT_EQ(tester_.isEnabled(tester_.key(ui::Key("recheck"))), !c.busy);
    EXPECT_TRUE(tester_.isEnabled(tester_.key(ui::Key("set-host"))));
  }
}

TEST_F(MyServerScreenTest, AccessLineTellsCarrierNatMappingOrManualForwarding) {
  showWithVlessOpen();
  struct Case {
    UpnpResult upnp;
    std::optional<std::string> host;
    const char* shownHost;
    const char* line;
  };
  const Case cases[] = {
      {{.error = kUpnpNotTried},
       {},
       "External address: —",
       "Could not open the port automatically."},
      {{.ok = true, .externalIp = "203.0.113.7"},
       "203.0.113.7",
       "External address: 203.0.113.7",
       "The port was opened on the router automatically."},
      {{.ok = true, .externalIp = "100.64.3.4"},
       "100.64.3.4",
       "External address: 100.64.3.4",
       "Your provider has not given you a public IP"},
      {{.error = kUpnpNoGateway},
       "home.example",
       "External address: home.example",
       "Could not open the port automatically."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shownHost);
    proxy().publish([&](SelfServerState& s) {
      s.upnp = c.upnp;
      s.externalHost = c.host;
    });
    tester_.pump();
    EXPECT_EQ(textOf("external-host"), c.shownHost);
    EXPECT_THAT(textOf("upnp-line"), HasSubstr(c.line));
  }
}

// The link needs two halves, keys and an external host; the test adds them one at a time and
// checks the page after each.
TEST_F(MyServerScreenTest, LinkCardWaitsForKeysAndHostThenOffersTheLinkAndItsDetails) {
  showWithVlessOpen();
  EXPECT_EQ(textOf("share-link"),
            "The link appears once the server is running and the external address is known.");
  // A link that does not exist yet must not be copied, shown or connected to.
  for (const char* key : {"copy-link", "link-qr", "connect-own"}) {
    EXPECT_FALSE(tester_.isEnabled(tester_.key(ui::Key(key)))) << key;
  }
  EXPECT_FALSE(shows("Details for manual entry"));

  storeProxyParams(kComplete);
  proxy().publish([](SelfServerState& s) { s.params = kComplete; });
  tester_.pump();
  open("Details for manual entry");
  // With keys but no host the details can be opened, but the address is a dash and its copy button
  // is off.
  EXPECT_EQ(textOf("param:address"), "—");
  EXPECT_FALSE(tester_.isEnabled(tester_.key(ui::Key("copy-param:address"))));
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("param:sid")))) << "no short id, no row";
  EXPECT_EQ(textOf("param:decoy"), kDefaultDecoy);

  run(proxy().setManualHost("home.example"));
  settle();
  // The page is shown in English, yet the link carries a Russian server name, so that name does
  // not follow the page's language.
  const auto link = buildSelfServerVlessLink(kComplete, "home.example", std::string("Мой сервер"));
  EXPECT_EQ(proxy().currentLink(), link);
  EXPECT_EQ(textOf("share-link"), link);
  EXPECT_EQ(textOf("param:address"), "home.example");
  tester_.tap(tester_.key(ui::Key("copy-link")));
  settle();
  EXPECT_TRUE(shows("Link copied"));
  tester_.tap(tester_.key(ui::Key("link-qr")));
  settle();
  EXPECT_TRUE(shows("Scan it with the camera in the app on the other device"));
  EXPECT_EQ(tester_.node(tester_.key(ui::Key("credential-qr"))).kind, "qrCode");
}

// Takes the card through failure, success and stop with one button, which checks that a failed
// start leaves nothing behind that blocks the next.
TEST_F(MyServerScreenTest, AFailedStartShowsTheDaemonsErrorAndTheCardStaysUsable) {
  showWithVlessOpen();
  daemonStarts("startSelfServer", "port_busy");
  tester_.tap(powerButton("proxy-"));
  settle();
  EXPECT_EQ(textOf("proxy-state"), "Could not start");
  EXPECT_THAT(textOf("proxy-error"), HasSubstr("The port is taken by another program"));
  EXPECT_TRUE(tester_.isEnabled(powerButton("proxy-")));
  EXPECT_TRUE(powerReads("proxy-", "Start server"));

  // This newer expectation takes over from the failing one, so the second tap succeeds.
  daemonStarts("startSelfServer");
  tester_.tap(powerButton("proxy-"));
  settle();
  EXPECT_EQ(textOf("proxy-state"), "Server is running");
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("proxy-error"))));
  EXPECT_TRUE(powerReads("proxy-", "Stop server"));
  // No host was typed in, so the address comes from the scripted router during the start.
  EXPECT_EQ(textOf("external-host"), "External address: 203.0.113.7");

  tester_.tap(powerButton("proxy-"));
  settle();
  EXPECT_EQ(textOf("proxy-state"), "Server is off");
}

TEST_F(MyServerScreenTest, PortDialogSavesOnlyAPortInRange) {
  showWithVlessOpen();
  struct Case {
    const char* typed;
    std::int64_t port;
  };
  // The rows build on each other. The first saves 8443 and shows that blanks around the number are
  // ignored; the refused values must leave that 8443 in place; 65535, the highest port, comes last
  // and replaces it.
  const Case cases[] = {{" 8443 ", 8443}, {"0", 8443}, {"65536", 8443}, {"-1", 8443},
                        {"abc", 8443},    {"", 8443},  {"65535", 65535}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.typed + "\"");
    tester_.tap(tester_.key(ui::Key("proxy-port")));
    settle();
    answerDialog(c.typed);
    auto repo = selfRepo();
    EXPECT_EQ(run(repo.load()).port, c.port);
  }
}

// Each group is moved away from its first state, closed to open and open to closed, so that a
// default cannot pass for a remembered value.
TEST_F(MyServerScreenTest, GroupsRememberWhetherTheyWereOpen) {
  show();
  EXPECT_TRUE(shows("Servers you run on your own computers.")) << "open at first";
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("proxy-power-card"))));
  open("VLESS server on this computer");
  open("Servers to connect to");
  settle();
  EXPECT_EQ(store_->getBool(kVlessGroupOpenKey), true);
  EXPECT_EQ(store_->getBool(kClientGroupOpenKey), false);

  show();
  EXPECT_TRUE(tester_.exists(tester_.key(ui::Key("proxy-power-card"))));
  EXPECT_FALSE(shows("Servers you run on your own computers."));
}

// ---- Manual link dialog ----

TEST(ManualServerLink, NeedsAddressPortKeyAndPublicKey) {
  // Blanks surround some values and the decoy is empty, so the row "all there" also shows that
  // neither stops a link.
  const ManualServerFields good{
      .host = " 203.0.113.7 ", .port = "443", .uuid = " u-1 ", .publicKey = " pk ", .decoy = ""};
  struct Case {
    const char* what;
    std::function<void(ManualServerFields&)> edit;
    bool accepted;
  };
  const Case cases[] = {
      {"all there", [](auto&) {}, true},
      {"no address", [](auto& f) { f.host = "  "; }, false},
      {"port 0", [](auto& f) { f.port = "0"; }, false},
      {"port 65536", [](auto& f) { f.port = "65536"; }, false},
      {"port x", [](auto& f) { f.port = "x"; }, false},
      {"port 65535", [](auto& f) { f.port = "65535"; }, true},
      {"no access key", [](auto& f) { f.uuid = ""; }, false},
      {"no public key", [](auto& f) { f.publicKey = " "; }, false},
  };
  for (const auto& c : cases) {
    // A fresh copy per row, so that one spoilt field is the sole reason for a refusal.
    ManualServerFields fields = good;
    c.edit(fields);
    EXPECT_EQ(manualServerLink(fields).has_value(), c.accepted) << c.what;
  }
}

// An IPv6 address has colons of its own, so it goes in brackets to keep the port apart:
// 2001:db8::1 with 8443 becomes [2001:db8::1]:8443. The blank decoy falls back to the default, a
// missing short id leaves its parameter out, and the public key's form is not checked.
TEST(ManualServerLink, FillsTheDefaultsAndBracketsAnIpv6Address) {
  const auto link = manualServerLink(
      {.host = "2001:db8::1", .port = "8443", .uuid = "u", .publicKey = "any form", .decoy = " "});
  ASSERT_TRUE(link);
  const SelfServerParams params{.uuid = "u", .publicKey = "any form", .port = 8443};
  EXPECT_EQ(*link, buildSelfServerVlessLink(params, "2001:db8::1"));
  EXPECT_THAT(*link, HasSubstr("[2001:db8::1]:8443"));
  EXPECT_THAT(*link, HasSubstr("sni=www.microsoft.com"));
  EXPECT_THAT(*link, Not(HasSubstr("sid=")));
}

TEST_F(MyServerScreenTest, ManualDialogKeepsItsErrorLineUntilTheValuesAreThere) {
  show();
  tester_.tap(tester_.key(ui::Key("add-manual")));
  settle();
  EXPECT_TRUE(shows("Your server, manually"));
  EXPECT_TRUE(tester_.isFocused(tester_.key(ui::Key("manual-field-0"))));
  EXPECT_EQ(tester_.fieldText(tester_.key(ui::Key("manual-field-1"))), "443");
  EXPECT_EQ(tester_.fieldText(tester_.key(ui::Key("manual-field-5"))), kDefaultDecoy);
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("manual-required"))));

  // Port and decoy are filled in from the start, so this first save fails on address, access key
  // and public key.
  tester_.tap(tester_.key(ui::Key("manual-save")));
  tester_.pump();
  EXPECT_EQ(textOf("manual-required"), "Fill in address, port, access key and public key");
  tester_.enterText(tester_.key(ui::Key("manual-field-0")), "203.0.113.9");
  // One above the highest port, with the other needed values in place, so the port alone keeps the
  // dialog open.
  tester_.enterText(tester_.key(ui::Key("manual-field-1")), "65536");
  tester_.enterText(tester_.key(ui::Key("manual-field-2")), "b831381d-6324-4d53-ad4f-8cda48b30811");
  tester_.enterText(tester_.key(ui::Key("manual-field-3")), "pbk");
  tester_.tap(tester_.key(ui::Key("manual-save")));
  tester_.pump();
  EXPECT_TRUE(shows("Your server, manually")) << "port out of range";
  EXPECT_TRUE(tester_.exists(tester_.key(ui::Key("manual-required"))));

  tester_.enterText(tester_.key(ui::Key("manual-field-1")), "8443");
  tester_.tap(tester_.key(ui::Key("manual-save")));
  settle();
  EXPECT_FALSE(shows("Your server, manually"));
  EXPECT_TRUE(shows("Server added"));
  EXPECT_TRUE(shows("203.0.113.9:8443"));
  EXPECT_TRUE(tester_.exists(tester_.key(ui::Key("connect-button")))) << "an own server now";
}

// ---- WireGuard section ----

TEST_F(MyServerScreenTest, WireGuardDevicesGetFilesOnceTheHostIsKnown) {
  // Saved before the page is shown, because the section reads the stored settings after its first
  // frame.
  auto repo = selfRepo();
  run(repo.saveWg({.privateKey = "wk", .publicKey = "wp"}));
  // Gives each device its own pair. Devices are found by public key in the widget keys, in
  // renaming and in removal, so the fixture's constant answer would make two devices look like
  // one.
  int made = 0;
  EXPECT_CALL(tester_.platform().method(testing::kVpnChannel, "selfServerWgGenKeys"), Call)
      .WillRepeatedly([&made](const ui::Value&) -> ui::Value {
        ++made;
        return ui::Map{{"privateKey", "priv" + std::to_string(made)},
                       {"publicKey", "pub" + std::to_string(made)}};
      });
  show();
  open("Second server: WireGuard");
  EXPECT_TRUE(shows("No devices yet"));
  EXPECT_EQ(textOf("wg-route"), "10.66.0.0/24 → 192.168.1.20");
  tester_.tap(tester_.key(ui::Key("wg-route-copy")));
  settle();
  EXPECT_TRUE(shows("Link copied"));

  // No external host: the device is added, but no QR dialog opens.
  tester_.tap(tester_.key(ui::Key("wg-add-device")));
  settle();
  answerDialog("");
  ASSERT_EQ(wg().state().params.peers.size(), 1u);
  const WgPeer first = wg().state().params.peers.front();
  EXPECT_EQ(first.name, "10.66.0.2") << "a blank name becomes the address";
  EXPECT_FALSE(shows("Scan it in the WireGuard app or in Orvandel Connect"));
  const std::string key = first.publicKey;
  tester_.tap(tester_.key(ui::Key("wg-peer:" + key)));
  settle();
  EXPECT_EQ(textOf(("wg-conf:" + key).c_str()),
            "The link appears once the server is running and the external address is known.");
  // Copy, QR and save need the finished file text, which needs a host; renaming and deleting do
  // not, so they stay enabled.
  EXPECT_FALSE(tester_.isEnabled(tester_.key(ui::Key("wg-copy:" + key))));
  EXPECT_FALSE(tester_.isEnabled(tester_.key(ui::Key("wg-qr:" + key))));
  EXPECT_FALSE(tester_.isEnabled(tester_.key(ui::Key("wg-save:" + key))));
  EXPECT_TRUE(tester_.isEnabled(tester_.key(ui::Key("wg-rename:" + key))));
  EXPECT_TRUE(tester_.isEnabled(tester_.key(ui::Key("wg-delete:" + key))));

  // Started, the server learns its external address from the router.
  daemonStarts("startSelfServerWg");
  tester_.tap(powerButton("wg-"));
  settle();
  EXPECT_EQ(textOf("wg-state"), "Server is running");
  tester_.tap(tester_.key(ui::Key("wg-add-device")));
  settle();
  answerDialog("Phone");
  ASSERT_EQ(wg().state().params.peers.size(), 2u);
  const WgPeer phone = wg().state().params.peers.back();
  EXPECT_TRUE(shows("Scan it in the WireGuard app or in Orvandel Connect"));
  EXPECT_TRUE(shows("Phone"));
  EXPECT_EQ(tester_.node(tester_.key(ui::Key("credential-qr"))).kind, "qrCode");
  // The device's file carries the address learned from the router at the start.
  EXPECT_EQ(wg().peerConf(phone), buildWgPeerConf(wg().state().params, phone, "203.0.113.7"));

  tester_.tap(tester_.text("Done"));
  settle();
  tester_.tap(tester_.key(ui::Key("wg-delete:" + key)));
  settle();
  EXPECT_TRUE(shows("Device “10.66.0.2” will lose access. Continue?"));
  // The dialog's title reads "Delete" too; its yes button comes last.
  const auto inDialog = tester_.descendant(tester_.kind("alertDialog"), tester_.text("Delete"));
  // The finder picks the last match when the tap asks for it. The search is confined to the
  // dialog, so the device's own Delete button is not among the matches.
  tester_.tap(ui::Finder("the dialog's yes", [inDialog] {
    return std::vector<ui::render::NodeId>{inDialog.nodes().back()};
  }));
  settle();
  ASSERT_EQ(wg().state().params.peers.size(), 1u);
  EXPECT_EQ(wg().state().params.peers.front().name, "Phone");
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("wg-peer:" + key))));
}

TEST(DeviceFileName, IsATunnelNameWireGuardAccepts) {
  // The rows show the rules: a run of characters outside the accepted set turns into one
  // underscore and is dropped at the ends, so " (" becomes a single one and the closing bracket
  // vanishes; "A_very_long_dev" is cut at 15 characters; and a name with nothing usable left falls
  // back to wg0.
  const std::pair<const char*, const char*> cases[] = {
      {"Phone", "Phone.conf"},
      {"My phone (work)", "My_phone_work.conf"},
      {"10.66.0.2", "10.66.0.2.conf"},
      {"A very long device name", "A_very_long_dev.conf"},
      {"../../etc/passwd", "etc_passwd.conf"},
      {"Телефон", "wg0.conf"},
      {"", "wg0.conf"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(deviceFileName(name), file) << name;
}

TEST_F(MyServerScreenTest, WireGuardDeviceFileIsSavedWhereTheChooserSays) {
  const WgPeer phone{
      .name = "Phone", .publicKey = "pp", .privateKey = "pk", .address = "10.66.0.2"};
  auto repo = selfRepo();
  run(repo.saveWg({.privateKey = "wk", .publicKey = "wp", .peers = {phone}}));
  run(repo.setExternalHost("203.0.113.7"));
  // A file that must stay untouched, reached through a link that the chooser will name as the
  // target.
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, dir_ / "linked.conf");
  show();
  open("Second server: WireGuard");
  open("Phone");
  const auto conf = wg().peerConf(phone);
  ASSERT_TRUE(conf);

  struct Case {
    const char* what;
    ui::Value answer;
    const char* message;
    std::optional<fs::path> written;
  };
  // Cancelling is no error: it writes nothing and shows no message. For the link, the save has to
  // put a new file in the link's place instead of writing through to victim.
  const Case cases[] = {
      {"cancelled", ui::Value(), nullptr, std::nullopt},
      {"a new file", (dir_ / "Phone.conf").string(), "Saved", dir_ / "Phone.conf"},
      {"a link in the way", (dir_ / "linked.conf").string(), "Saved", dir_ / "linked.conf"},
      {"no such folder", (dir_ / "gone" / "Phone.conf").string(), "Could not save", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row sets its own expectation for exactly one call, and the arguments show that the
    // suggested name comes from the device's name.
    EXPECT_CALL(tester_.platform().method(platform::kFileChooserChannel, "saveFile"),
                Call(ui::Value(ui::Map{{"title", "Save"}, {"suggestedName", "Phone.conf"}})))
        .WillOnce(::testing::Return(c.answer));
    tester_.tap(tester_.key(ui::Key("wg-save:pp")));
    settle();
    const std::string message = c.message ? c.message : "";
    // Both messages are checked in each row, so a "Saved" left over when the last row fails would
    // be noticed.
    EXPECT_EQ(shows("Saved"), message == "Saved");
    EXPECT_EQ(shows("Could not save"), message == "Could not save");
    if (c.written) {
      EXPECT_FALSE(fs::is_symlink(*c.written));
      EXPECT_EQ(*platform::readWholeFile(*c.written), *conf);
      EXPECT_EQ(fs::status(*c.written).permissions(),
                fs::perms::owner_read | fs::perms::owner_write)
          << "it holds the device's private key";
    }
  }
  EXPECT_EQ(*platform::readWholeFile(victim), "keep");

  // Stands for a system without a file chooser: the exception must end as the ordinary failure
  // message.
  EXPECT_CALL(tester_.platform().method(platform::kFileChooserChannel, "saveFile"), Call)
      .WillOnce(::testing::Throw(ui::MissingPluginException()));
  tester_.tap(tester_.key(ui::Key("wg-save:pp")));
  settle();
  EXPECT_TRUE(shows("Could not save"));
}

TEST_F(MyServerScreenTest, WireGuardNumberDialogsKeepTheirRanges) {
  // Taken away before the page is shown, because the section asks for the route hint after its
  // first frame and keeps the answer.
  network_.gateway.reset();
  show();
  open("Second server: WireGuard");
  EXPECT_EQ(textOf("wg-route-unknown"),
            "This computer’s home-network address is not known yet — start the server and "
            "reopen the section");
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("wg-route-copy"))));
  struct Case {
    const char* key;
    const char* typed;
    std::int64_t port;
    std::int64_t mtu;
  };
  // The rows run on one store, so a refused value must leave what an earlier row had saved: 1279
  // and 1501 keep 1500, and 70000 keeps 65535. The accepted values 1280, 1500 and 65535 show that
  // these limits are inclusive, and an empty answer changes nothing.
  const Case cases[] = {{"wg-mtu", "1280", 51820, 1280},  {"wg-mtu", "1500", 51820, 1500},
                        {"wg-mtu", "1279", 51820, 1500},  {"wg-mtu", "1501", 51820, 1500},
                        {"wg-port", "", 51820, 1500},     {"wg-port", "65535", 65535, 1500},
                        {"wg-port", "70000", 65535, 1500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.typed);
    tester_.tap(tester_.key(ui::Key(c.key)));
    settle();
    answerDialog(c.typed);
    auto repo = selfRepo();
    const auto params = run(repo.loadWg());
    EXPECT_EQ(params.port, c.port);
    EXPECT_EQ(params.mtu, c.mtu);
  }
  tester_.tap(tester_.key(ui::Key("wg-port")));
  settle();
  // The field's filter works on entry, so the range check is not what stops letters. What remains
  // in the field is left open here.
  tester_.enterText(tester_.key(ui::Key("dialog-field")), "12a");
  EXPECT_NE(tester_.fieldText(tester_.key(ui::Key("dialog-field"))), "12a")
      << "letters cannot be typed";
}

}  // namespace
}  // namespace app
