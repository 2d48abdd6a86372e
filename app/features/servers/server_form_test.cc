// The form on the add screen's manual tab: what is typed becomes the stored record, or the
// form says what is missing.

#include <gtest/gtest.h>

#include <map>

#include "app/features/servers/servers_screen_fixture.h"

namespace app::testing {
namespace {

using Fields = std::map<std::string, std::string>;

// Opens the add screen before each test body and works its fields by key. The keys are the names
// of the ServerFormFields members for most inputs, and a refused save is read from the screen, an
// accepted one from the store.
class ServerFormTest : public ServersScreenTest {
 protected:
  ServerFormTest() { show("/servers/add"); }

  // Sends the event a selector gives when an option is picked; index counts from 0 in the order of
  // the options, so 2 is "grpc" for vNetwork. It does not pump, so pump before looking for fields
  // the choice shows or hides.
  void choose(const char* key, int index) {
    tester.send(tester.single(tester.key(ui::Key(key))), ui::EventKind::changed, index);
  }
  // The map is walked in key order, host before name before port, so the outcome must not hang on
  // the order of typing. An empty text is entered as well, which is how a case clears a prefilled
  // field.
  void fillAndSave(const Fields& fields) {
    for (const auto& [key, text] : fields) tester.enterText(tester.key(ui::Key(key)), text);
    tester.tap(tester.key(ui::Key("save")));
    settle();
  }
  // The one stored server, its random id replaced by "id".
  std::optional<Server> storedOne() {
    // Gives nullopt for an empty store and equally for more than one record.
    auto all = stored();
    if (all.size() != 1) return std::nullopt;
    // The lambda takes the concrete record by value, so its id can be overwritten without touching
    // the stored one.
    return all.front().map([](auto record) {
      record.id = "id";
      return Server(record);
    });
  }
  // Empty when the field shows no error, which is what the cases with a message in the bar expect.
  std::string portError() {
    return tester.node(tester.key(ui::Key("port"))).props.getString("error");
  }
};

TEST_F(ServerFormTest, ANewFormOffersWireGuardWithTheUsualClientAddressAndDns) {
  // The selection is held as a list of indexes; 0 is WireGuard. Both sides are compared as their
  // debug texts.
  EXPECT_EQ(tester.node(tester.key(ui::Key("proto"))).props.find("selected")->debugString(),
            ui::Value(ui::List{0}).debugString());
  EXPECT_EQ(tester.fieldText(tester.key(ui::Key("wgAddress"))), "10.0.0.2/32");
  EXPECT_EQ(tester.fieldText(tester.key(ui::Key("wgDns"))), "1.1.1.1");
  EXPECT_TRUE(tester.isFocused(tester.key(ui::Key("save"))));
}

TEST_F(ServerFormTest, WireGuardInputsMakeTheRecordOrTheFormSaysWhatIsWrong) {
  const Fields complete{{"name", "Home"},
                        {"host", "vpn.example.org"},
                        {"port", "51820"},
                        {"wgPrivate", "cHJpdmF0ZQ=="},
                        {"wgPeerPub", "cHVibGlj"}};
  // Works on a copy of the complete input; a change replaces a text already there or adds one for
  // a field so far left at its default.
  auto with = [&](Fields changes) {
    Fields f = complete;
    for (auto& [k, v] : changes) f[k] = v;
    return f;
  };
  WireGuardServer base{.id = "id",
                       .name = "Home",
                       .address = "vpn.example.org",
                       .port = 51820,
                       .privateKey = "cHJpdmF0ZQ==",
                       .peerPublicKey = "cHVibGlj",
                       .localAddresses = {"10.0.0.2/32"},
                       .dns = {"1.1.1.1"}};
  // Each call changes its own copy of the base record, so one case cannot leak into the next.
  auto record = [&](auto change) {
    WireGuardServer s = base;
    change(s);
    return std::optional<Server>(Server(s));
  };
  // A case with a record is checked for the record and the return to the list; its two texts are
  // not looked at. A refused case names either the message or the port error. "51820a" is no
  // number and gets the message, while "-443" is a number out of range and gets the port error.
  struct Case {
    const char* what;
    Fields fields;
    std::optional<Server> stored;
    std::string message;    // the message bar's text
    std::string portError;  // the port field's message
  } cases[] = {
      {"complete", complete, record([](auto&) {}), "", ""},
      {"lists and key trimmed",
       with({{"wgAddress", "10.8.0.2/32 , fd00::2/128"},
             {"wgDns", " 9.9.9.9 , ,8.8.8.8 "},
             {"wgPsk", "  cHNr  "}}),
       record([](auto& s) {
         s.localAddresses = {"10.8.0.2/32", "fd00::2/128"};
         s.dns = {"9.9.9.9", "8.8.8.8"};
         s.preSharedKey = "cHNr";
       }),
       "", ""},
      {"emptied lists and a blank key", with({{"wgAddress", ""}, {"wgDns", ""}, {"wgPsk", "   "}}),
       record([](auto& s) { s.dns = {}; }), "", ""},
      {"a blank name passes as typed", with({{"name", "   "}}),
       record([](auto& s) { s.name = "   "; }), "", ""},
      {"highest port", with({{"port", "65535"}}), record([](auto& s) { s.port = 65535; }), "", ""},
      {"no name", with({{"name", ""}}), std::nullopt, "Fill in name, address and port", ""},
      {"no host", with({{"host", ""}}), std::nullopt, "Fill in name, address and port", ""},
      {"no port", with({{"port", ""}}), std::nullopt, "Fill in name, address and port", ""},
      {"port not a number", with({{"port", "51820a"}}), std::nullopt,
       "Fill in name, address and port", ""},
      {"port 0", with({{"port", "0"}}), std::nullopt, "", "Port must be a number from 1 to 65535"},
      {"port 70000", with({{"port", "70000"}}), std::nullopt, "",
       "Port must be a number from 1 to 65535"},
      {"negative port", with({{"port", "-443"}}), std::nullopt, "",
       "Port must be a number from 1 to 65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tester.pump(std::chrono::seconds(10));  // the last case's message goes
    // Going to the list first leaves the last case's form behind. The store is then emptied, so
    // that storedOne sees just this case's record, and the add screen is pushed over the list,
    // where a save returns to.
    router.go("/servers");
    seed({});
    router.push("/servers/add");
    tester.pump();
    fillAndSave(c.fields);
    EXPECT_EQ(storedOne(), c.stored);
    // After a save the form is gone, and with it the port field that the checks below read.
    if (c.stored) {
      EXPECT_EQ(router.location(), "/servers") << "back on the list";
      continue;
    }
    EXPECT_EQ(router.location(), "/servers/add");
    // There is one possible message here, so it has to be on screen exactly when the case names
    // one. A port out of range is told at the field and must leave the bar empty.
    EXPECT_EQ(tester.exists(tester.text("Fill in name, address and port")), !c.message.empty());
    EXPECT_EQ(portError(), c.portError);
  }
}

TEST_F(ServerFormTest, VlessInputsMakeTheRecordWhateverTheSecurityShows) {
  tester.send(tester.single(tester.key(ui::Key("proto"))), ui::EventKind::changed, 1);
  tester.pump();
  // A new form starts with reality, so the public key field is there from the moment VLESS is
  // chosen.
  EXPECT_TRUE(tester.exists(tester.key(ui::Key("vPbk"))));
  const Fields fields{{"name", "NL"},  {"host", "nl.example.net"},
                      {"port", "443"}, {"vUuid", "b831"},
                      {"vPbk", "pbk"}, {"vSid", "ab"}};
  // The texts go in before the security changes, because vPbk can no longer be typed into once tls
  // hides it.
  for (const auto& [key, text] : fields) tester.enterText(tester.key(ui::Key(key)), text);
  choose("vSecurity", 1);  // tls
  choose("vNetwork", 2);   // grpc
  tester.pump();
  EXPECT_FALSE(tester.exists(tester.key(ui::Key("vPbk")))) << "shown only for reality";
  tester.tap(tester.key(ui::Key("save")));
  settle();
  // Public key and short id are stored although tls is chosen and the key's field is hidden:
  // hiding a field does not clear its text. The flow was never typed and comes from the form's
  // default.
  EXPECT_EQ(storedOne(), std::optional<Server>(VlessServer{.id = "id",
                                                           .name = "NL",
                                                           .address = "nl.example.net",
                                                           .port = 443,
                                                           .uuid = "b831",
                                                           .flow = "xtls-rprx-vision",
                                                           .encryption = "none",
                                                           .network = "grpc",
                                                           .security = "tls",
                                                           .publicKey = "pbk",
                                                           .shortId = "ab"}));
}

// Goes from WireGuard to VLESS and back, with a pump after each choice so that the form is really
// rebuilt in between. Both a shared field, the name, and a WireGuard one, the private key, must
// still hold their texts.
TEST_F(ServerFormTest, SwitchingProtocolKeepsWhatWasTyped) {
  tester.enterText(tester.key(ui::Key("name")), "Kept");
  tester.enterText(tester.key(ui::Key("wgPrivate")), "key");
  choose("proto", 1);
  tester.pump();
  EXPECT_EQ(tester.node(tester.key(ui::Key("host"))).props.getString("label"), "Address");
  choose("proto", 0);
  tester.pump();
  EXPECT_EQ(tester.fieldText(tester.key(ui::Key("name"))), "Kept");
  EXPECT_EQ(tester.fieldText(tester.key(ui::Key("wgPrivate"))), "key");
}

}  // namespace
}  // namespace app::testing
