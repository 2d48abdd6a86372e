/*
 * Checks the request text, timeouts and reply handling of the daemon methods without a real
 * daemon. Each test feeds method names and arguments through readDaemonCall and runDaemonCall
 * against a link that serves canned replies and stores the requests. Two tests loop over tables of
 * cases, so another reply form needs just a row.
 */
#include "runner/daemon_methods.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// A daemon that answers each request with a scripted reply and records what it got.
class ScriptedLink final : public HelperLink {
 public:
  // When false, connect() fails and request() still records the payload but returns an empty
  // reply.
  bool reachable = true;
  std::map<std::string, std::string> replies;  // by the first line of the request
  std::vector<std::pair<std::string, int>> requests;

  bool connect() override { return reachable; }
  std::string request(const std::string& payload, int timeoutSeconds) override {
    requests.emplace_back(payload, timeoutSeconds);
    // Recording comes before this check so that a test can notice a request sent without a
    // connection.
    if (!reachable) return {};
    // The key is the text before the first newline, or the whole payload if there is none:
    // "STATUS\nATTACH=1" is looked up as "STATUS" and "GETLOGS" as itself.
    auto it = replies.find(payload.substr(0, payload.find('\n')));
    return it == replies.end() ? std::string() : it->second;
  }
  void setStatusListener(std::function<void(const std::string&)>) override {}
};

DaemonAnswer call(HelperLink& link, const std::string& method, const ui::Value& args = {}) {
  return runDaemonCall(link, readDaemonCall(method, args));
}

TEST(DaemonMethods, StartRequestCarriesNineLinesWithTheirDefaults) {
  ScriptedLink link;
  link.replies["START"] = "OK\n";
  call(link, "startVpn");
  ASSERT_EQ(link.requests.size(), 1u);
  // Empty values still send their key, and the config's length is 0 with nothing after its line.
  EXPECT_EQ(link.requests[0].first,
            "START\nPORT=10808\nOWNER=\nSPLITMODE=none\nENGINE=xray\nDNS=\nSPLIT=\nCONFIG=0\n");
  EXPECT_EQ(link.requests[0].second, 30);
}

TEST(DaemonMethods, StartRequestJoinsTextListsAndSkipsOtherItems) {
  ScriptedLink link;
  link.replies["START"] = "OK\n";
  // The number 53 is dropped without leaving an empty item, the text given for splitPackages
  // counts as no list, and homeLanProbe is an argument that readDaemonCall does not read.
  ui::Value args = ui::Map{{"config", "{}"},
                           {"splitMode", "bypass"},
                           {"engine", "singbox"},
                           {"ownerSlot", "c1"},
                           {"dnsServers", ui::List{"1.1.1.1", 53, "8.8.8.8"}},
                           {"splitPackages", "not a list"},
                           {"homeLanProbe", true}};
  EXPECT_TRUE(call(link, "startVpn", args).code.empty());
  EXPECT_EQ(
      link.requests[0].first,
      "START\nPORT=10808\nOWNER=c1\nSPLITMODE=bypass\nENGINE=singbox\nDNS=1.1.1.1,8.8.8.8\nSPLIT=\n"
      "CONFIG=2\n{}");
}

TEST(DaemonMethods, ServerModesSendTheirPortsAndDefaults) {
  struct Case {
    const char* method;
    ui::Value args;
    std::string payload;
  };
  // The text "8443" is not an integer, so the first case falls back to 443, while the number 8443
  // is used. The last two cases show that allowLan is on unless it is turned off.
  const Case cases[] = {
      {"startSelfServer", ui::Map{{"port", "8443"}}, "SRVSTART\nPORT=443\nCONFIG=0\n"},
      {"startSelfServer", ui::Map{{"port", 8443}, {"config", "x"}},
       "SRVSTART\nPORT=8443\nCONFIG=1\nx"},
      {"startSelfServerWg", {}, "WGSTART\nPORT=51820\nLAN=\nWGNET=\nALLOWLAN=1\nCONFIG=0\n"},
      {"startSelfServerWg",
       ui::Map{{"lan", "192.168.1.0/24"}, {"wgnet", "10.8.0.0/24"}, {"allowLan", false}},
       "WGSTART\nPORT=51820\nLAN=192.168.1.0/24\nWGNET=10.8.0.0/24\nALLOWLAN=0\nCONFIG=0\n"},
  };
  for (const Case& c : cases) {
    ScriptedLink link;
    link.replies["SRVSTART"] = link.replies["WGSTART"] = "OK\n";
    EXPECT_TRUE(call(link, c.method, c.args).code.empty());
    ASSERT_EQ(link.requests.size(), 1u);
    EXPECT_EQ(link.requests[0].first, c.payload) << c.method;
    EXPECT_EQ(link.requests[0].second, 20);
  }
}

TEST(DaemonMethods, RepliesBecomeAnswers) {
  // command is the first request line under which the reply is stored, so a method that sent
  // another command would get an empty reply.
  struct Case {
    const char* method;
    const char* command;
    std::string reply;
    ui::Value value;
    std::string code;
    std::string message;
  };
  // An empty code means success. The rows set apart forms that are easy to mix up: an unknown
  // command reads as "0\n" while another error fails, server refusals carry the daemon's code, a
  // key reply with one line gives an empty map, and stopVpn ignores its reply.
  const Case cases[] = {
      {"getBootVpn", "BOOTVPNGET", "OK\n1\nc1", "1\nc1", "", ""},
      {"getBootVpn", "BOOTVPNGET", "ERR\nunknown command", "0\n", "", ""},
      {"getBootVpn", "BOOTVPNGET", "ERR\nbroken", {}, "boot_vpn_failed", "VPN boot option failed"},
      {"setBootVpn",
       "BOOTVPNSET",
       "ERR\nconnect_before_enabling_boot_vpn",
       {},
       "boot_vpn_failed",
       "VPN boot option failed"},
      {"setBootVpn", "BOOTVPNSET", "OK\n", {}, "", ""},
      {"startVpn",
       "START",
       "ERR\nlaunch sing-box failed",
       {},
       "start_failed",
       "launch sing-box failed"},
      {"startVpn", "START", "", {}, "start_failed", "timeout"},
      {"startSelfServer", "SRVSTART", "ERR\nport_busy\r\n", {}, "port_busy", ""},
      {"startSelfServerWg", "WGSTART", "ERR\n", {}, "start_failed", ""},
      {"selfServerGenKeys", "GENKEYS", "OK\npriv\npub",
       ui::Map{{"privateKey", "priv"}, {"publicKey", "pub"}}, "", ""},
      {"selfServerWgGenKeys", "WGKEYS", "OK\nonly-one", ui::Map{}, "", ""},
      {"selfServerStatus", "SRVSTATUS", "OK\nrunning", "running", "", ""},
      {"selfServerWgStatus", "WGSTATUS", "ERR\nx", "stopped", "", ""},
      {"getLogs", "GETLOGS", "OK\n[a] one\n\n[b] two", ui::List{"[a] one", "[b] two"}, "", ""},
      {"applyUpdate", "UPDATE", "OK\nstarted", "started", "", ""},
      {"applyUpdate", "UPDATE", "ERR\nbad package", "bad package", "", ""},
      {"updateStatus", "UPDATESTATUS", "OK\nok 2.2.78", "ok 2.2.78", "", ""},
      {"xrayVersion", "XRAYVERSION", "OK\nXray 1.8.4 ", "Xray 1.8.4 ", "", ""},
      {"stopVpn", "STOP", "ERR\nwhatever", {}, "", ""},
  };
  for (const Case& c : cases) {
    ScriptedLink link;
    link.replies[c.command] = c.reply;
    DaemonAnswer a = call(link, c.method);
    EXPECT_EQ(a.value, c.value) << c.method << " " << c.reply;
    EXPECT_EQ(a.code, c.code) << c.method << " " << c.reply;
    EXPECT_EQ(a.message, c.message) << c.method << " " << c.reply;
  }
}

// Checks that the same text is set in both fields, and that without a daemon both read
// "disconnected".
TEST(DaemonMethods, StatusIsPublishedBeforeItIsTheAnswer) {
  ScriptedLink link;
  link.replies["STATUS"] = "OK\nconnected";
  DaemonAnswer a = call(link, "getStatus");
  EXPECT_EQ(link.requests[0].first, "STATUS\nATTACH=1");
  EXPECT_EQ(a.status, "connected");
  EXPECT_EQ(a.value, ui::Value("connected"));

  link.reachable = false;
  DaemonAnswer none = call(link, "getStatus");
  EXPECT_EQ(none.status, "disconnected");
  EXPECT_EQ(none.value, ui::Value("disconnected"));
}

TEST(DaemonMethods, WithoutADaemonTestedMethodsSendNothing) {
  ScriptedLink link;
  link.reachable = false;
  // Methods that call request() without connect() first, such as getLogs and stopVpn, are left
  // out, since the link would record their requests.
  for (const char* method : {"prepare", "getBootVpn", "setBootVpn", "startVpn", "selfServerGenKeys",
                             "startSelfServer", "selfServerStatus", "selfServerWgGenKeys",
                             "startSelfServerWg", "selfServerWgStatus", "getStatus"}) {
    call(link, method);
  }
  EXPECT_TRUE(link.requests.empty());
}

}  // namespace
