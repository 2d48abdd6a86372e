// Import by pasted text and by a chosen file, and the edit screen.

#include <gtest/gtest.h>

#include <fstream>

#include "app/features/servers/servers_screen_fixture.h"

namespace app::testing {
namespace {

using ::testing::Return;
using ::testing::Throw;

// The text names no server, so the tests expect the name to be the endpoint's host,
// wg.example.org.
constexpr const char* kConf =
    "[Interface]\nPrivateKey = cHJpdmF0ZQ==\nAddress = 10.8.0.2/32\nDNS = 10.8.0.1\n\n"
    "[Peer]\nPublicKey = cHVibGlj\nEndpoint = wg.example.org:51820\nAllowedIPs = 0.0.0.0/0\n";

// Every test starts on the import tab of the add page. A successful import leaves that page, so a
// test that imports again has to open it and choose the tab anew.
class ImportTest : public ServersScreenTest {
 protected:
  ImportTest() {
    show("/servers/add");
    tester.tap(tester.text("Import"));
    tester.pump();
  }
  // Saving runs in the background, so the store and the location are meaningful only after
  // settling.
  void paste(const std::string& text) {
    tester.enterText(tester.key(ui::Key("import-text")), text);
    tester.tap(tester.key(ui::Key("import")));
    settle();
  }
  std::string fieldError() {
    return tester.node(tester.key(ui::Key("import-text"))).props.getString("error");
  }
  // Gives the mocked platform method itself, on which a test sets the answers before it presses
  // the button.
  ui::FakePlatform::MethodHandler& openFile() {
    return tester.platform().method(platform::kFileChooserChannel, "openFile");
  }
  std::string writeFile(const std::string& name, const std::string& text) {
    auto path = dir.path() / name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is handed out.
    std::ofstream(path) << text;
    return path.string();
  }
};

// The name comes from the part after #, with escapes resolved: "NL%20one" is stored as "NL one".
// The prefixes hysteria2 and hy2 lead to the same kind. Blank lines and spaces around a
// configuration are ignored.
TEST_F(ImportTest, EachKindOfLinkAndConfigurationTextIsStoredWithItsName) {
  struct Case {
    std::string text;
    std::string name;
    std::string kind;
  } cases[] = {
      {"vless://b831381d-6324-4d53-ad4f-8cda48b30811@nl.example.net:443?security=reality&sni=a.b"
       "&pbk=k&sid=ab#NL%20one",
       "NL one", "vless"},
      {"ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwdw@ss.example.org:8388#SS", "SS", "shadowsocks"},
      {"trojan://pw@tr.example.org:443?sni=tr.example.org#Trojan", "Trojan", "trojan"},
      {"vmess://eyJ2IjoiMiIsInBzIjoiVk0iLCJhZGQiOiJ2bS5leGFtcGxlLm9yZyIsInBvcnQiOiIxMDA4NiIsIm"
       "lkIjoidSJ9",
       "VM", "vmess"},
      {"hysteria2://pw@hy.example.org:443?sni=hy.example.org#Hy", "Hy", "hysteria2"},
      {"hy2://pw@hy.example.org:443#Short", "Short", "hysteria2"},
      {"tuic://u:pw@tu.example.org:443?congestion_control=bbr#Tuic", "Tuic", "tuic"},
      {std::string("\n\n  ") + kConf + "\n\n", "wg.example.org", "wireGuard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Emptied on each pass, so that exactly one server is expected and it can only be the one just
    // imported.
    seed({});
    // Going to the list first and pushing the add page on top gives the import a page to return
    // to, which the location check below relies on.
    router.go("/servers");
    router.push("/servers/add");
    tester.pump();
    tester.tap(tester.text("Import"));
    tester.pump();
    paste(c.text);
    auto all = stored();
    ASSERT_EQ(all.size(), 1u) << fieldError();
    EXPECT_EQ(all[0].name(), c.name);
    EXPECT_EQ(all[0].runtimeType(), c.kind);
    EXPECT_EQ(router.location(), "/servers");
    EXPECT_TRUE(tester.exists(tester.text(c.name)));
  }
}

// Ids are not derived from the link, or the second import would repeat the first one's id.
TEST_F(ImportTest, TheSameLinkTwiceGivesTwoServers) {
  const char* link = "trojan://pw@tr.example.org:443#Trojan";
  paste(link);
  router.push("/servers/add");
  tester.pump();
  tester.tap(tester.text("Import"));
  tester.pump();
  paste(link);
  auto all = stored();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NE(all[0].id(), all[1].id());
}

// A failed import keeps the user on the page with the text untouched, so it can be corrected.
// Blank text counts as empty, and "hello" has no link prefix, so it is read as a configuration and
// gets that reader's message.
TEST_F(ImportTest, TextThatCannotBeReadStaysWithTheReadersMessage) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {"   \n ", "Пустой ввод"},
      {"vless://nl.example.net", "Не указан uuid, host или port"},
      {"hello", "В .conf отсутствует PrivateKey / PublicKey / Endpoint"},
  };
  for (const auto& c : cases) {
    paste(c.text);
    EXPECT_EQ(fieldError(), c.message);
    EXPECT_EQ(tester.fieldText(tester.key(ui::Key("import-text"))), c.text);
    EXPECT_EQ(router.location(), "/servers/add");
  }
  // Checked once after the loop, since none of the three texts may have stored anything.
  EXPECT_TRUE(stored().empty());
}

TEST_F(ImportTest, AChosenFileIsReadAsWireGuardConfiguration) {
  std::string conf = writeFile("wg0.conf", kConf);
  std::string link = writeFile("link.txt", "trojan://pw@tr.example.org:443#Trojan");
  // The four answers are used in this order, one for each press: cancelled, a file holding a link,
  // a path that does not exist, and a proper configuration.
  EXPECT_CALL(openFile(), Call(ui::Value(ui::Map{{"title", "Choose .conf file"}})))
      .WillOnce(Return(ui::Value()))
      .WillOnce(Return(link))
      .WillOnce(Return((dir.path() / "missing.conf").string()))
      .WillOnce(Return(conf));

  tester.tap(tester.key(ui::Key("pick-conf")));
  settle();
  EXPECT_EQ(router.location(), "/servers/add") << "cancelled: nothing happens";
  EXPECT_FALSE(tester.exists(tester.textContaining("Error: ")));

  tester.tap(tester.key(ui::Key("pick-conf")));
  settle();
  // A link is accepted when pasted, but not from a file, whose content is read only as a
  // configuration.
  EXPECT_TRUE(
      tester.exists(tester.text("Error: В .conf отсутствует PrivateKey / PublicKey / Endpoint")));

  tester.pump(std::chrono::seconds(10));  // the last message goes
  tester.tap(tester.key(ui::Key("pick-conf")));
  settle();
  // The message for an unreadable file has to name it, so the user knows which one failed.
  EXPECT_TRUE(tester.exists(tester.textContaining("missing.conf")));
  EXPECT_TRUE(stored().empty());

  tester.tap(tester.key(ui::Key("pick-conf")));
  settle();
  auto all = stored();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name(), "wg.example.org");
  // Shows that the content was parsed beyond what the name needs.
  EXPECT_EQ(all[0].as<WireGuardServer>()->dns, std::vector<std::string>{"10.8.0.1"});
  EXPECT_EQ(router.location(), "/servers");
}

TEST_F(ImportTest, AFailingFileChooserLeavesTheTabAsItWas) {
  // Here the chooser itself fails, which differs from a cancelled choice: the call throws instead
  // of answering with nothing. The exception must not store a server or leave the page.
  EXPECT_CALL(openFile(), Call)
      .WillOnce(Throw(ui::PlatformException("file_chooser", "no display")));
  tester.tap(tester.key(ui::Key("pick-conf")));
  settle();
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(router.location(), "/servers/add");
}

class EditTest : public ServersScreenTest {};

// Opening the form and saving must be lossless for each kind, including values that are easily
// lost on the way, such as an empty address list, an empty flow or an alterId of 4.
TEST_F(EditTest, SavingUnchangedLeavesTheStoredTextAsItWasForEveryKind) {
  seed(
      {WireGuardServer{.id = "wg",
                       .name = "Home",
                       .address = "vpn.example.org",
                       .port = 51820,
                       .privateKey = "a",
                       .peerPublicKey = "b",
                       .preSharedKey = "c",
                       .localAddresses = {},
                       .allowedIps = {"10.0.0.0/8"},
                       .dns = {"10.8.0.1"},
                       .mtu = 1280,
                       .persistentKeepalive = 25},
       VlessServer{.id = "vl",
                   .name = "NL",
                   .address = "nl.example.net",
                   .port = 443,
                   .uuid = "u",
                   .flow = "",
                   .network = "ws",
                   .security = "tls",
                   .fingerprint = "chrome",
                   .path = "/ray",
                   .host = "cdn",
                   .serviceName = "s"},
       ShadowsocksServer{.id = "ss",
                         .name = "SS",
                         .address = "ss",
                         .port = 8388,
                         .method = "aes-128-gcm",
                         .password = "pw"},
       TrojanServer{.id = "tr", .name = "TR", .address = "tr", .port = 443, .password = "pw"},
       VmessServer{.id = "vm", .name = "VM", .address = "vm", .port = 1, .uuid = "u", .alterId = 4},
       Hysteria2Server{.id = "hy",
                       .name = "HY",
                       .address = "hy",
                       .port = 443,
                       .password = "p",
                       .downMbps = 100},
       TuicServer{
           .id = "tu", .name = "TU", .address = "tu", .port = 443, .uuid = "u", .password = "p"}});
  // Taken before any form is opened. The comparison is on the stored text, so a changed default,
  // an added field or a different order would show up too.
  const std::string before = storedText();
  show();
  // The passes share one store, so a save must leave the other six servers as they were as well.
  for (const char* id : {"wg", "vl", "ss", "tr", "vm", "hy", "tu"}) {
    SCOPED_TRACE(id);
    router.push(std::string("/servers/edit/") + id);
    tester.pump();
    tester.tap(tester.key(ui::Key("save")));
    settle();
    EXPECT_EQ(router.location(), "/servers");
    EXPECT_EQ(storedText(), before);
  }
}

TEST_F(EditTest, TheFormShowsTheKindAndCannotSwitchIt) {
  seed({VlessServer{.id = "vl", .name = "NL", .address = "nl", .port = 443, .uuid = "u"},
        ShadowsocksServer{.id = "ss", .name = "SS", .address = "ss", .port = 8388}});
  show("/servers/edit/vl");
  // The node is read only while this form is shown, before the navigation below leaves it.
  const auto& proto = tester.node(tester.key(ui::Key("proto")));
  // The selection is a list of positions, and VLESS is at position 1. The control is disabled, so
  // it tells the kind without letting it change.
  EXPECT_EQ(proto.props.find("selected")->debugString(), ui::Value(ui::List{1}).debugString());
  EXPECT_FALSE(proto.props.getBool("enabled", true));
  EXPECT_TRUE(tester.exists(tester.key(ui::Key("vUuid"))));

  router.go("/servers");
  router.push("/servers/edit/ss");
  tester.pump();
  // A Shadowsocks server gets neither the kind switch nor the WireGuard fields, only what can be
  // edited for it.
  EXPECT_FALSE(tester.exists(tester.key(ui::Key("proto"))));
  EXPECT_FALSE(tester.exists(tester.key(ui::Key("wgPrivate"))));
  tester.enterText(tester.key(ui::Key("port")), "443");
  tester.tap(tester.key(ui::Key("save")));
  settle();
  // The whole server is compared at its old position: the port went from 8388 to 443, and the id,
  // the name and the order stayed.
  EXPECT_EQ(stored()[1],
            Server(ShadowsocksServer{.id = "ss", .name = "SS", .address = "ss", .port = 443}));
}

TEST_F(EditTest, PresetAndMissingServersAndDeletion) {
  seed({WireGuardServer{.id = "m", .name = "Managed one", .address = "m", .port = 1},
        WireGuardServer{.id = "a", .name = "Alpha", .address = "a", .port = 1}});
  // A server becomes a preset by having its id in this separate list, not by anything in its own
  // record. It must be in place before the page is shown.
  seedIds("skelvan.servers.managed.v1", {"m"});
  show("/servers/edit/m");
  EXPECT_TRUE(tester.exists(tester.text("Managed one")));
  EXPECT_TRUE(tester.exists(tester.text("Preset server")));
  EXPECT_FALSE(tester.exists(tester.key(ui::Key("save"))));
  EXPECT_FALSE(tester.exists(tester.tooltip("Delete")));

  router.go("/servers");
  // An id that matches no server gives a message in place of a form.
  router.push("/servers/edit/nope");
  tester.pump();
  EXPECT_TRUE(tester.exists(tester.text("Server not found")));

  router.go("/servers");
  router.push("/servers/edit/a");
  tester.pump();
  // The tooltip finds the button on the page, which only opens the question. The text found
  // further down is the confirming button of that dialog, and nothing is deleted before it is
  // pressed.
  tester.tap(tester.tooltip("Delete"));
  EXPECT_TRUE(tester.exists(tester.text("Delete “Alpha”?")));
  tester.tap(tester.text("Delete"));
  settle();
  EXPECT_EQ(router.location(), "/servers");
  // The preset server is the one that remains.
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_FALSE(tester.exists(tester.text("Alpha")));
}

}  // namespace
}  // namespace app::testing
