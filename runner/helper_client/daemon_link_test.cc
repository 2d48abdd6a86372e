// The daemon-backed channel methods over the real socket client, against a scripted daemon.

#include "runner/helper_client/daemon_link.h"

#include <gtest/gtest.h>

#include "runner/daemon_methods.h"
#include "runner/helper_client/scripted_daemon.h"

namespace {

using namespace std::chrono_literals;

// The message expected from the three start calls, startVpn, startSelfServer and
// startSelfServerWg, when no daemon listens.
constexpr const char* kNoHelper =
    "orvandelconnect-helper не запущен (systemctl status orvandelconnect-helper)";

// The expected parts of one DaemonAnswer. Rows leave out trailing members, which then stay empty:
// `{true}` is a value with no error, `{{}, "no_helper", kNoHelper}` an empty value with a code and
// a message.
struct Answer {
  ui::Value value;
  std::string code;
  std::string message;
};

// One row serves two tests: `payload`, `reply` and `answered` describe the exchange with a daemon,
// `withoutDaemon` the answer when nothing listens.
struct Method {
  const char* name;
  ui::Value args;
  std::string payload;  // empty: nothing is sent
  std::string reply;
  Answer answered;
  Answer withoutDaemon;
};

// The length goes first in four bytes, lowest byte first, so "STOP" becomes 04 00 00 00 and then
// its four letters. It is built here, not by the client, so a wrong byte order there fails the
// comparison.
std::string frame(const std::string& payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
  return bytes + payload;
}

// CONFIG carries the byte count of the text after it: 7 for `{"a":1}`, 11 for `[Interface]`. The
// error rows differ on purpose: "ERR\nport_busy\n" gives its second line as the code, a bare
// "ERR\n" gives "start_failed", and an error to WGSTOP leaves the answer empty. The empty line in
// the GETLOGS reply must not become a list entry.
const std::vector<Method>& methods() {
  static const std::vector<Method> table = {
      {"prepare", {}, "", "", {true}, {false}},
      {"getBootVpn", {}, "BOOTVPNGET", "OK\n1\nslot-1", {"1\nslot-1"}, {"0\n"}},
      {"setBootVpn",
       ui::Map{{"enabled", true}},
       "BOOTVPNSET\n1",
       "ERR\nconnect_before_enabling_boot_vpn",
       {{}, "boot_vpn_failed", "VPN boot option failed"},
       {{}, "no_helper", "VPN helper unavailable"}},
      {"startVpn",
       ui::Map{{"config", "{\"a\":1}"},
               {"splitMode", "bypass"},
               {"engine", "singbox"},
               {"ownerSlot", "slot-1"},
               {"dnsServers", ui::List{"1.1.1.1", "8.8.8.8"}},
               {"splitPackages", ui::List{"firefox"}},
               {"homeLanProbe", true}},
       "START\nPORT=10808\nOWNER=slot-1\nSPLITMODE=bypass\nENGINE=singbox\nDNS=1.1.1.1,8.8.8.8\n"
       "SPLIT=firefox\nCONFIG=7\n{\"a\":1}",
       "OK\n",
       {},
       {{}, "no_helper", kNoHelper}},
      {"selfServerGenKeys",
       {},
       "GENKEYS",
       "OK\npriv\npub",
       {ui::Map{{"privateKey", "priv"}, {"publicKey", "pub"}}},
       {ui::Map{}}},
      {"startSelfServer",
       ui::Map{{"config", "{}"}, {"port", 8443}},
       "SRVSTART\nPORT=8443\nCONFIG=2\n{}",
       "ERR\nport_busy\n",
       {{}, "port_busy", ""},
       {{}, "no_helper", kNoHelper}},
      {"stopSelfServer", {}, "SRVSTOP", "OK\n", {}, {}},
      {"selfServerStatus", {}, "SRVSTATUS", "OK\nrunning", {"running"}, {"stopped"}},
      {"selfServerWgGenKeys",
       {},
       "WGKEYS",
       "OK\nwg-priv\nwg-pub",
       {ui::Map{{"privateKey", "wg-priv"}, {"publicKey", "wg-pub"}}},
       {ui::Map{}}},
      {"startSelfServerWg",
       ui::Map{{"config", "[Interface]"},
               {"lan", "192.168.1.0/24"},
               {"wgnet", "10.8.0.0/24"},
               {"port", 51821},
               {"allowLan", false}},
       "WGSTART\nPORT=51821\nLAN=192.168.1.0/24\nWGNET=10.8.0.0/24\nALLOWLAN=0\nCONFIG=11\n"
       "[Interface]",
       "ERR\n",
       {{}, "start_failed", ""},
       {{}, "no_helper", kNoHelper}},
      {"stopSelfServerWg", {}, "WGSTOP", "ERR\nwhatever", {}, {}},
      {"selfServerWgStatus", {}, "WGSTATUS", "OK\nstopped", {"stopped"}, {"stopped"}},
      {"stopVpn", {}, "STOP", "OK\n", {}, {}},
      {"getStatus", {}, "STATUS\nATTACH=1", "OK\nconnected", {"connected"}, {"disconnected"}},
      {"getLogs",
       {},
       "GETLOGS",
       "OK\n[helper] up\n\n[tunnel] connected",
       {ui::List{"[helper] up", "[tunnel] connected"}},
       {ui::List{}}},
      {"clearLogs", {}, "CLEARLOGS", "OK\n", {}, {}},
      {"applyUpdate",
       ui::Map{{"path", "/tmp/orvandelconnect.deb"}, {"sha", "ab12"}},
       "UPDATE\n/tmp/orvandelconnect.deb",
       "ERR\nbad package",
       {"bad package"},
       {"helper unavailable"}},
      {"updateStatus", {}, "UPDATESTATUS", "OK\nok 2.2.78", {"ok 2.2.78"}, {""}},
      {"xrayVersion", {}, "XRAYVERSION", "OK\nXray 1.8.4 ", {"Xray 1.8.4 "}, {""}},
  };
  return table;
}

void expectAnswer(const DaemonAnswer& actual, const Answer& expected) {
  EXPECT_EQ(actual.value, expected.value);
  EXPECT_EQ(actual.code, expected.code);
  EXPECT_EQ(actual.message, expected.message);
}

TEST(DaemonLink, StartWithoutArgumentsWritesTheDefaultRequest) {
  TempDir dir;
  ScriptedDaemon daemon(dir.path() + "/helper.sock");
  HelperClient client(dir.path() + "/helper.sock");
  DaemonLink link(client);
  daemon.answer("START", {"OK\n"});
  expectAnswer(runDaemonCall(link, readDaemonCall("startVpn", {})), {});
  // 0x48 is 72, the byte count of the eight lines below it. The explicit size 4 is needed because
  // the literal holds zero bytes, at which a plain conversion would stop.
  EXPECT_EQ(daemon.received(),
            std::string("\x48\0\0\0", 4) +
                "START\nPORT=10808\nOWNER=\nSPLITMODE=none\nENGINE=xray\nDNS=\nSPLIT=\nCONFIG=0\n");
}

TEST(DaemonLink, EachMethodSendsItsFrameAndReadsTheReply) {
  for (const Method& m : methods()) {
    SCOPED_TRACE(m.name);
    // A fresh daemon and client for each row, so received() holds the bytes of this row alone.
    TempDir dir;
    ScriptedDaemon daemon(dir.path() + "/helper.sock");
    HelperClient client(dir.path() + "/helper.sock");
    DaemonLink link(client);
    if (!m.payload.empty()) {
      // The script is keyed by the first line: "BOOTVPNSET\n1" is kept under "BOOTVPNSET". Without
      // a newline find() gives npos and the whole payload is the key.
      daemon.answer(m.payload.substr(0, m.payload.find('\n')), {m.reply});
    }
    const DaemonAnswer answer = runDaemonCall(link, readDaemonCall(m.name, m.args));
    expectAnswer(answer, m.answered);
    // A row without a payload must leave the daemon with no bytes at all.
    EXPECT_EQ(daemon.received(), m.payload.empty() ? "" : frame(m.payload));
  }
}

TEST(DaemonLink, WithoutADaemonEachMethodGivesItsDefaultAtOnce) {
  TempDir dir;
  HelperClient client(dir.path() + "/helper.sock");  // real seconds: nothing may wait
  DaemonLink link(client);
  const auto begin = std::chrono::steady_clock::now();
  for (const Method& m : methods()) {
    SCOPED_TRACE(m.name);
    expectAnswer(runDaemonCall(link, readDaemonCall(m.name, m.args)), m.withoutDaemon);
  }
  // The limit covers the whole table, so a single method that waited one second of its time-out
  // would already fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
}

}  // namespace
