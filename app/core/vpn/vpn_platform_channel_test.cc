/*
 * Pins down how the proxy decodes replies, which failures it absorbs, what arguments it sends and
 * how it orders status updates. Operations with different result types are wrapped by shown() into
 * one coroutine type that yields text, so a single table can drive them. The fixture's outcome()
 * runs such a coroutine on a test loop against a fake platform and reduces it to that text, to a
 * marker for an exception, or to a marker for a call that never finished. The stream tests instead
 * step the loop by hand, because there the order of events and answers is what is being checked.
 */
#include "app/core/vpn/vpn_platform_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "app/core/models/installed_app.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/loop/future.h"
#include "ui/testing/fake_platform.h"

namespace app {
namespace {

using ::testing::Return;
using ::testing::Throw;
using ui::List;
using ui::Map;
using ui::Value;

constexpr const char* kVpn = "skelvan/vpn";
constexpr const char* kStatus = "skelvan/vpn_status";
// The angle brackets keep this marker apart from the texts the operations in the table produce, so
// a raised exception cannot be mistaken for a returned value.
constexpr const char* kRaises = "<raises>";

// These overloads must stay above shown(): for bools and standard library types,
// argument-dependent lookup does not search this namespace, so the template finds just the
// overloads declared before it. Pass real strings, since a bare literal would pick this bool
// overload and print "true".
std::string show(bool b) { return b ? "true" : "false"; }
std::string show(const std::string& s) { return s; }
// An unset optional and one holding the text "none" print alike; an empty string prints as
// nothing, which is how the deviceFingerprint row tells "" from no value.
std::string show(const std::optional<std::string>& s) { return s ? *s : "none"; }
std::string show(VpnState s) { return std::string(vpnStateName(s)); }
std::string show(const BootVpnState& s) { return show(s.enabled) + "/" + show(s.ownerSlot); }
std::string show(const AppVersion& v) { return std::to_string(v.code) + "/" + v.name; }
std::string show(const OemInfo& o) {
  return show(o.aggressive) + "/" + show(o.isMiui) + "/" + o.manufacturer;
}
// A terminator follows each file, so two files give "/a;/b;" and a single empty name would give
// "[;]", distinct from the empty list "[]".
std::string show(const SharedItems& s) {
  std::string out = show(s.chooseFolder) + "/[";
  for (const auto& f : s.files) out += f + ";";
  return out + "]/" + s.text;
}
std::string show(const std::vector<std::string>& list) {
  std::string out = "[";
  for (const auto& s : list) out += s + ";";
  return out + "]";
}
// std::map iterates in key order, so the text does not depend on the order in which the platform
// listed the keys.
std::string show(const std::map<std::string, std::string>& map) {
  std::string out = "{";
  for (const auto& [k, v] : map) out += k + "=" + v + ";";
  return out + "}";
}
// Prints the package name and uid; a wrong appName would not show up in the comparison.
std::string show(const std::vector<InstalledApp>& apps) {
  std::string out = "[";
  for (const auto& a : apps) out += a.packageName + ":" + std::to_string(a.uid) + ";";
  return out + "]";
}

using Op = std::function<ui::Task<std::string>(VpnPlatformChannel&)>;

// Adapts a callable that starts one proxy operation into an Op, so rows with different result
// types fit in one table. A void operation yields "done" once it completes, and an exception
// passes through to whoever awaits the task.
template <class F>
Op shown(F f) {
  // This lambda is itself a coroutine, so after a suspension it still reaches f through the
  // closure and the proxy through the reference. Both must outlive the task; outcome() takes the
  // Op by reference and waits for completion before it returns the result.
  return [f](VpnPlatformChannel& channel) -> ui::Task<std::string> {
    using R = decltype(f(channel).await_resume());
    // The operand of decltype is not evaluated, so finding the result type makes no channel call.
    // The split is needed because a void result cannot be passed to show().
    if constexpr (std::is_void_v<R>) {
      co_await f(channel);
      co_return "done";
    } else {
      co_return show(co_await f(channel));
    }
  };
}

// One operation of the proxy: what a good answer gives, and what each kind of failure turns
// into (kRaises when it reaches the caller).
struct Row {
  // The name sent on the channel, which can differ from the C++ method: showNativeToast() sends
  // "showToast" and oemInfo() sends "getOemInfo".
  const char* method;
  Op op;
  Value good;
  std::string fromGood;
  // A successful reply of a type the operation does not expect, such as 1 where text is due.
  // Operations without a result ignore it and still finish as "done".
  Value wrongKind;
  std::string onWrongKind;
  // Outcome when no handler exists. It comes before onError here, although the test provokes the
  // error first, so take care not to swap the two columns when adding a row.
  std::string onMissing;
  std::string onError;
};

// The good answers also exercise conversions: the log list {"[tun] up", 7} becomes two strings,
// the key map's 5 becomes "5" and its null becomes "", and version code 2673.9 is cut to 2673. The
// last three columns are the policy itself. For example, getLogs gives an empty list without a
// handler but raises on an error, while selfServerStatus reads as "stopped" in both cases.
std::vector<Row> rows() {
  const std::string done = "done";
  // Stands in the good column of operations that return nothing, where the reply's content must
  // not matter.
  const Value any = "ignored";
  return {
      {"prepare", shown([](auto& c) { return c.prepare(); }), true, "true", "yes", kRaises, kRaises,
       kRaises},
      {"startVpn",
       shown([](auto& c) { return c.startVpn("{}", "none", {}, {}, "singbox", "id", ""); }), any,
       done, 5, done, kRaises, kRaises},
      {"stopVpn", shown([](auto& c) { return c.stopVpn(); }), any, done, 5, done, kRaises, kRaises},
      {"getStatus", shown([](auto& c) { return c.getStatus(); }), "connected", "connected", 1,
       kRaises, "disconnected", kRaises},
      {"isUserStopped", shown([](auto& c) { return c.isUserStopped(); }), true, "true", "x",
       "false", "false", "false"},
      {"getBootVpn", shown([](auto& c) { return c.getBootVpn(); }), "1\nslot-a\nmore",
       "true/slot-a", 1, kRaises, "false/none", kRaises},
      {"setBootVpn", shown([](auto& c) { return c.setBootVpn(true); }), any, done, 1, done, kRaises,
       kRaises},
      {"getNetworkKey", shown([](auto& c) { return c.getNetworkKey(); }), "home-wifi", "home-wifi",
       1, kRaises, "none", "none"},
      {"appLog", shown([](auto& c) { return c.appLog("t", "m"); }), any, done, 1, done, done, done},
      {"startSelfServer", shown([](auto& c) { return c.startSelfServer("{}", 443); }), any, done, 1,
       done, kRaises, kRaises},
      {"stopSelfServer", shown([](auto& c) { return c.stopSelfServer(); }), any, done, 1, done,
       done, kRaises},
      {"selfServerStatus", shown([](auto& c) { return c.selfServerStatus(); }), "running",
       "running", 1, kRaises, "stopped", "stopped"},
      {"selfServerGenKeys", shown([](auto& c) { return c.selfServerGenKeys(); }),
       Map{{"privateKey", 5}, {"publicKey", nullptr}}, "{privateKey=5;publicKey=;}", "keys",
       kRaises, "{}", "{}"},
      {"startSelfServerWg",
       shown([](auto& c) { return c.startSelfServerWg("[Interface]", 51820, "", "", true); }), any,
       done, 1, done, kRaises, kRaises},
      {"stopSelfServerWg", shown([](auto& c) { return c.stopSelfServerWg(); }), any, done, 1, done,
       done, kRaises},
      {"selfServerWgStatus", shown([](auto& c) { return c.selfServerWgStatus(); }), "running",
       "running", 1, kRaises, "stopped", "stopped"},
      {"selfServerWgGenKeys", shown([](auto& c) { return c.selfServerWgGenKeys(); }),
       Map{{"privateKey", "a"}, {"publicKey", "b"}}, "{privateKey=a;publicKey=b;}", List{}, kRaises,
       "{}", "{}"},
      {"getLogs", shown([](auto& c) { return c.getLogs(); }), List{"[tun] up", 7}, "[[tun] up;7;]",
       "log", kRaises, "[]", kRaises},
      {"clearLogs", shown([](auto& c) { return c.clearLogs(); }), any, done, 1, done, done,
       kRaises},
      {"updateStatus", shown([](auto& c) { return c.updateStatus(); }), "running", "running", 1,
       "none", "none", "none"},
      {"applyUpdate", shown([](auto& c) { return c.applyUpdate("/tmp/p.deb", "abc"); }), "started",
       "started", 1, "error", "error", "error"},
      {"appVersion", shown([](auto& c) { return c.appVersion(); }),
       Map{{"versionCode", 2673.9}, {"versionName", "2.2.77"}}, "2673/2.2.77",
       Map{{"versionCode", "2673"}}, "0/", "0/", "0/"},
      {"scheduleAutoUpdate", shown([](auto& c) { return c.scheduleAutoUpdate(true); }), any, done,
       1, done, done, done},
      {"setBetaChannel", shown([](auto& c) { return c.setBetaChannel(true); }), any, done, 1, done,
       done, done},
      {"setLaunchMinimized", shown([](auto& c) { return c.setLaunchMinimized(true); }), any, done,
       1, done, done, done},
      {"setLaunchOnBoot", shown([](auto& c) { return c.setLaunchOnBoot(true); }), any, done, 1,
       done, done, done},
      {"setShowNotification", shown([](auto& c) { return c.setShowNotification(true); }), any, done,
       1, done, done, done},
      {"moveToBackground", shown([](auto& c) { return c.moveToBackground(); }), any, done, 1, done,
       done, kRaises},
      {"notifySystemMessage", shown([](auto& c) { return c.notifySystemMessage("hi"); }), any, done,
       1, done, done, done},
      {"showToast", shown([](auto& c) { return c.showNativeToast("hi"); }), any, done, 1, done,
       done, done},
      {"setFloatingOverlay", shown([](auto& c) { return c.setFloatingOverlay(false); }), any, done,
       1, done, done, kRaises},
      {"setFolderLauncherOverlay", shown([](auto& c) { return c.setFolderLauncherOverlay(false); }),
       any, done, 1, done, done, kRaises},
      {"setScreenshotOverlay", shown([](auto& c) { return c.setScreenshotOverlay(false); }), any,
       done, 1, done, done, kRaises},
      {"setNotesOverlay", shown([](auto& c) { return c.setNotesOverlay(false); }), any, done, 1,
       done, done, kRaises},
      {"setVoiceOverlay", shown([](auto& c) { return c.setVoiceOverlay(false); }), any, done, 1,
       done, done, kRaises},
      {"setTextNoteOverlay", shown([](auto& c) { return c.setTextNoteOverlay(false); }), any, done,
       1, done, done, kRaises},
      {"refreshRemoteFloatingOverlay",
       shown([](auto& c) { return c.refreshRemoteFloatingOverlay(); }), any, done, 1, done, done,
       kRaises},
      {"setVoiceRecording", shown([](auto& c) { return c.setVoiceRecording("id", true); }), any,
       done, 1, done, done, kRaises},
      {"setTraySlots", shown([](auto& c) { return c.setTraySlots({}, 1, {}); }), any, done, 1, done,
       done, kRaises},
      {"consumeOverlayOpenedApp", shown([](auto& c) { return c.consumeOverlayOpenedApp(); }), true,
       "true", "x", kRaises, "false", "false"},
      {"consumePendingOverlayAction",
       shown([](auto& c) { return c.consumePendingOverlayAction(); }), "screenshot", "screenshot",
       1, kRaises, "none", "none"},
      {"consumePendingSharedItems", shown([](auto& c) { return c.consumePendingSharedItems(); }),
       Map{{"files", List{"/a", "/b"}}, {"chooseFolder", true}}, "true/[/a;/b;]/", "x", kRaises,
       "false/[]/", "false/[]/"},
      {"getSystemUserName", shown([](auto& c) { return c.getSystemUserName(); }), "  Anna K ",
       "Anna K", 1, "none", "none", "none"},
      {"deviceFingerprint", shown([](auto& c) { return c.deviceFingerprint(); }), "", "", 1,
       kRaises, "none", "none"},
      {"getGoogleAccount", shown([](auto& c) { return c.getGoogleAccount(); }), "   ", "none", 1,
       "none", "none", "none"},
      {"isTv", shown([](auto& c) { return c.isTv(); }), true, "true", "x", kRaises, "false",
       "false"},
      {"getOemInfo", shown([](auto& c) { return c.oemInfo(); }),
       Map{{"aggressive", true}, {"manufacturer", "Acme"}}, "true/false/Acme", "x", "false/false/",
       "false/false/", "false/false/"},
      {"getInstalledApps", shown([](auto& c) { return c.getInstalledApps(false); }),
       List{Map{{"packageName", "ru.bank"}, {"appName", "Bank"}, {"uid", 10123}}},
       "[ru.bank:10123;]", List{Map{{"packageName", 1}}}, kRaises, "[]", kRaises},
      {"getAppIcon", shown([](auto& c) { return c.getAppIcon("ru.bank"); }), "iVBOR", "iVBOR", 1,
       kRaises, "none", kRaises},
      {"isMockRunning", shown([](auto& c) { return c.isMockRunning(); }), true, "true", "x",
       "false", "false", "false"},
      {"isMockLocationAvailable", shown([](auto& c) { return c.isMockLocationAvailable(); }), true,
       "true", "x", "false", "false", "false"},
      {"startMockLocation", shown([](auto& c) { return c.startMockLocation(55.7, 37.6, "M"); }),
       true, "true", "x", "false", "false", "false"},
      {"isIgnoringBatteryOptimizations",
       shown([](auto& c) { return c.isIgnoringBatteryOptimizations(); }), false, "false", "x",
       "true", "true", "true"},
      {"stopMockLocation", shown([](auto& c) { return c.stopMockLocation(); }), any, done, 1, done,
       done, done},
      {"openDevSettings", shown([](auto& c) { return c.openDevSettings(); }), any, done, 1, done,
       done, done},
      {"requestIgnoreBatteryOptimizations",
       shown([](auto& c) { return c.requestIgnoreBatteryOptimizations(); }), any, done, 1, done,
       done, done},
      {"openAppDetailsSettings", shown([](auto& c) { return c.openAppDetailsSettings(); }), any,
       done, 1, done, done, done},
      {"openAutostartSettings", shown([](auto& c) { return c.openAutostartSettings(); }), any, done,
       1, done, done, done},
  };
}

// Gives each test a fresh loop, fake platform and proxy, so recorded calls and expectations do not
// carry over between tests.
class VpnPlatformChannelTest : public ::testing::Test {
 protected:
  // Runs after the members below are built, so the channels and the proxy already exist when the
  // method channel starts being served.
  VpnPlatformChannelTest() { platform.serve(kVpn); }

  // Starts the operation and drives the loop until it settles. The kind of exception is not kept,
  // so a row can state that a failure reaches the caller but not which one.
  std::string outcome(const Op& op) {
    ui::Future<std::string> result = ui::start(op(proxy));
    loop.runUntil([&] { return result.isCompleted(); });
    // runUntil() can return with its condition unmet, so a stuck operation is reported as text
    // instead of being read before it has a result.
    if (!result.isCompleted()) return "<pending>";
    // Must be tested before the result is read, because reading a failed future would raise the
    // exception inside the test.
    if (result.hasError()) return kRaises;
    return result.await_resume();
  }

  // Order matters: each member uses the ones above it, and destruction runs in reverse, so the
  // proxy goes before the channels it refers to and the loop goes last.
  ui::Loop loop{ui::LoopClock::virtualTime};
  ui::FakePlatform platform{loop};
  ui::MethodChannel methods{kVpn, platform.messenger()};
  ui::EventChannel status{kStatus, platform.messenger()};
  VpnPlatformChannel proxy{methods, status};
};

// Runs each row through four replies in turn and compares the text with the matching column. The
// checks are non-fatal, so one wrong policy does not hide the rest, and the trace names the row
// that failed.
TEST_F(VpnPlatformChannelTest, EachOperationKeepsItsFailurePolicy) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.method);
    auto& handler = platform.method(kVpn, row.method);
    // The four actions are used up in the order written, so the four outcome() calls below must
    // keep it: good, wrong kind, error, missing. The expectation also demands exactly four calls,
    // so an operation that retried or skipped the channel would fail here.
    EXPECT_CALL(handler, Call)
        .WillOnce(Return(row.good))
        .WillOnce(Return(row.wrongKind))
        .WillOnce(Throw(ui::PlatformException("boom", "failed")))
        .WillOnce(Throw(ui::MissingPluginException()));
    EXPECT_EQ(outcome(row.op), row.fromGood) << "good answer";
    EXPECT_EQ(outcome(row.op), row.onWrongKind) << "wrong kind";
    // The third action, a PlatformException, belongs to onError; the missing handler comes last.
    EXPECT_EQ(outcome(row.op), row.onError) << "error answer";
    EXPECT_EQ(outcome(row.op), row.onMissing) << "not implemented";
  }
}

// A null reply is a success without content and has its own rule. It differs from a missing
// handler, where prepare raises although null reads as false, and from a wrong type, where
// getStatus raises although null reads as "disconnected".
TEST_F(VpnPlatformChannelTest, AbsentAnswersReadAsTheirDefaults) {
  // The name in each pair must be the channel method its operation calls, because the expectation
  // below is set on that name.
  const std::pair<const char*, Op> cases[] = {
      {"prepare", shown([](auto& c) { return c.prepare(); })},
      {"getStatus", shown([](auto& c) { return c.getStatus(); })},
      {"getBootVpn", shown([](auto& c) { return c.getBootVpn(); })},
      {"selfServerStatus", shown([](auto& c) { return c.selfServerStatus(); })},
      {"updateStatus", shown([](auto& c) { return c.updateStatus(); })},
      {"applyUpdate", shown([](auto& c) { return c.applyUpdate("p", "s"); })},
      {"isIgnoringBatteryOptimizations",
       shown([](auto& c) { return c.isIgnoringBatteryOptimizations(); })},
      {"selfServerGenKeys", shown([](auto& c) { return c.selfServerGenKeys(); })},
  };
  // Matched to cases by position. The loop counts the cases alone, so a new case needs its entry
  // here at the same index.
  const char* expected[] = {"false", "disconnected", "false/none", "stopped",
                            "none",  "error",        "true",       "{}"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_CALL(platform.method(kVpn, cases[i].first), Call).WillOnce(Return(Value()));
    EXPECT_EQ(outcome(cases[i].second), expected[i]) << cases[i].first;
  }
}

// A code may arrive as a floating-point number and is cut toward zero, but converting a double
// outside the 64-bit range to an integer is undefined in C++. Such values must therefore be caught
// before the conversion, and they read as 0.
TEST_F(VpnPlatformChannelTest, AVersionCodeBeyondWholeNumbersReadsAsNone) {
  // The limits are not symmetric: 2^63 is one more than the largest 64-bit integer and gives 0,
  // while -2^63 is exactly the smallest and is kept. NaN compares false with both limits, so it
  // needs to end up on the rejected side. The text after the slash is empty because no versionName
  // is sent.
  const std::pair<Value, std::string> cases[] = {
      {Value(2673.9), "2673/"},    {Value(std::int64_t(2673)), "2673/"},
      {Value(1e300), "0/"},        {Value(-1e300), "0/"},
      {Value(0x1p63), "0/"},       {Value(-0x1p63), "-9223372036854775808/"},
      {Value(std::nan("")), "0/"},
  };
  for (const auto& [code, expected] : cases) {
    SCOPED_TRACE(code.debugString());
    EXPECT_CALL(platform.method(kVpn, "appVersion"), Call)
        .WillOnce(Return(Map{{"versionCode", code}}));
    EXPECT_EQ(outcome(shown([](auto& c) { return c.appVersion(); })), expected);
  }
}

TEST_F(VpnPlatformChannelTest, BootVpnTextIsSplitAtNewlines) {
  // The first line must be exactly "1" to enable, so " 1" with its leading space reads as false.
  // In "1\n" the second line exists but is empty, which gives no owner, and "0\nslot-a" shows that
  // the owner is read even when the flag is off.
  const std::pair<Value, std::string> cases[] = {
      {"1\n", "true/none"}, {"1\nslot-a\nrest", "true/slot-a"},
      {"", "false/none"},   {"0\nslot-a", "false/slot-a"},
      {" 1", "false/none"},
  };
  for (const auto& [answer, expected] : cases) {
    EXPECT_CALL(platform.method(kVpn, "getBootVpn"), Call).WillOnce(Return(answer));
    EXPECT_EQ(outcome(shown([](auto& c) { return c.getBootVpn(); })), expected) << answer;
  }
}

// Checks what is sent rather than what comes back: the outcomes are dropped and the calls recorded
// by the fake platform are compared with whole argument maps, so an extra or missing key fails
// too.
TEST_F(VpnPlatformChannelTest, CallsCarryTheirArgumentMapsInOrder) {
  EXPECT_CALL(platform.method(kVpn, "startVpn"), Call).WillOnce(Return(Value()));
  // Called twice below, once without and once with strings, so a single WillOnce would not cover
  // it.
  EXPECT_CALL(platform.method(kVpn, "setTraySlots"), Call).WillRepeatedly(Return(Value()));
  EXPECT_CALL(platform.method(kVpn, "setScreenshotOverlay"), Call).WillOnce(Return(Value()));
  outcome(shown([](auto& c) {
    return c.startVpn("{cfg}", "exclude", {"a", "b"}, {"1.1.1.1"}, "singbox", "slot", "probe");
  }));
  outcome(shown([](auto& c) { return c.setTraySlots(List{Map{{"n", 1}}}, 2, {}); }));
  outcome(shown([](auto& c) { return c.setTraySlots({}, 1, Map{{"quit", "Выход"}}); }));
  // Leaves the other parameters out, so the defaults declared in the header are what this call
  // sends.
  outcome(shown([](auto& c) { return c.setScreenshotOverlay(false); }));

  const auto& calls = platform.calls();
  // Fatal on purpose, since the lines below index into the recorded calls.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].args, Value(Map{{"config", "{cfg}"},
                                     {"splitMode", "exclude"},
                                     {"splitPackages", List{"a", "b"}},
                                     {"dnsServers", List{"1.1.1.1"}},
                                     {"engine", "singbox"},
                                     {"ownerSlot", "slot"},
                                     {"homeLanProbe", "probe"}}));
  // No "strings" key here, because the map passed was empty; the next call passes one entry and
  // the key appears.
  EXPECT_EQ(calls[1].args, Value(Map{{"slots", List{Map{{"n", 1}}}}, {"accounts", 2}}));
  EXPECT_EQ(calls[2].args,
            Value(Map{{"slots", List{}}, {"accounts", 1}, {"strings", Map{{"quit", "Выход"}}}}));
  // Empty targets, one account and an empty hint are still sent when the overlay is being switched
  // off.
  EXPECT_EQ(calls[3].args,
            Value(Map{{"enabled", false}, {"targets", List{}}, {"accounts", 1}, {"hint", ""}}));
}

// Both operations return before reaching the channel, which the empty call record proves; their
// outcomes alone would not, as they absorb failures and finish as "done" either way.
TEST_F(VpnPlatformChannelTest, EmptyNoticesMakeNoCall) {
  outcome(shown([](auto& c) { return c.notifySystemMessage(""); }));
  outcome(shown([](auto& c) { return c.showNativeToast(""); }));
  EXPECT_TRUE(platform.calls().empty());
}

// Separates two failures of the first call: a missing handler leads to the fallback, while a
// platform error is absorbed without one.
TEST_F(VpnPlatformChannelTest, ReturnToPreviousAppFallsBackToMoveToBackground) {
  // No answer is set for moveTaskToBack, so the proxy sees it as not implemented; the attempt is
  // still recorded as the first call.
  EXPECT_CALL(platform.method(kVpn, "moveToBackground"), Call).WillOnce(Return(Value()));
  EXPECT_EQ(outcome(shown([](auto& c) { return c.returnToPreviousApp(); })), "done");
  ASSERT_EQ(platform.calls().size(), 2u);
  EXPECT_EQ(platform.calls()[0].method, "moveTaskToBack");
  EXPECT_EQ(platform.calls()[1].method, "moveToBackground");

  // From here the first call has a handler that refuses.
  EXPECT_CALL(platform.method(kVpn, "moveTaskToBack"), Call)
      .WillOnce(Throw(ui::PlatformException("denied")));
  EXPECT_EQ(outcome(shown([](auto& c) { return c.returnToPreviousApp(); })), "done");
  // The record is cumulative: two calls from the first half plus one moveTaskToBack. A fourth
  // would mean the refusal had wrongly triggered moveToBackground.
  EXPECT_EQ(platform.calls().size(), 3u);
}

// Adds a recorder for the stream. States are stored as names in delivery order, and several
// listeners in one test share the same list.
class StatusStreamTest : public VpnPlatformChannelTest {
 protected:
  std::vector<std::string> seen;
  // The callback writes to seen through this, so a test should cancel its subscriptions before the
  // fixture goes away.
  ui::Subscription listen() {
    return proxy.statusStream().listen([this](const VpnState& s) { seen.push_back(show(s)); });
  }
};

// Covers the race between the first event and the status query. The query is set to answer
// "connecting" and the event says "connected", so the recorded name shows which of them got
// through.
TEST_F(StatusStreamTest, EventBeforeTheStatusAnswerWins) {
  auto& events = platform.eventChannel(kStatus);
  ui::Completer<Value> answer;
  EXPECT_CALL(platform.method(kVpn, "getStatus"), Call).WillOnce(Return("connecting"));
  auto sub = listen();
  // The event is pushed before the query's answer is processed.
  loop.runUntil([&] { return events.listening(); });
  events.send("connected");
  loop.runUntil([&] { return !seen.empty(); });
  // Gives the query's answer a further chance to be delivered; without this step the next check
  // could pass just because the answer had not arrived yet.
  loop.pump();
  EXPECT_EQ(seen, std::vector<std::string>{"connected"});
  // State names are matched exactly, so the capital letter and trailing space make this unknown,
  // and an unknown name is delivered as "disconnected" rather than dropped or raised.
  events.send("Connected ");
  loop.runUntil([&] { return seen.size() == 2; });
  EXPECT_EQ(seen.back(), "disconnected");
  sub.cancel();
  // The platform side stops listening through the loop, not inside cancel(), so the loop has to
  // run before the check.
  loop.runUntil([&] { return !events.listening(); });
  EXPECT_FALSE(events.listening());
}

// With the event channel silent, the query is the sole source of a first state.
TEST_F(StatusStreamTest, StatusAnswerIsDeliveredWhenNoEventCame) {
  platform.eventChannel(kStatus);
  // Two answers are needed because each listener makes its own query; one shared query would leave
  // this expectation unmet.
  EXPECT_CALL(platform.method(kVpn, "getStatus"), Call)
      .WillOnce(Return("connected"))
      .WillOnce(Return("connected"));
  auto first = listen();
  auto second = listen();
  loop.runUntil([&] { return seen.size() == 2; });
  // Two entries in the shared list, one for each listener.
  EXPECT_EQ(seen, (std::vector<std::string>{"connected", "connected"}));
  first.cancel();
  second.cancel();
}

// Cancels before the loop has run. The expectation still requires the getStatus call to go out, so
// it is the delivery of its answer that must stop, not the query.
TEST_F(StatusStreamTest, LateAnswerAfterCancelIsDropped) {
  platform.eventChannel(kStatus);
  EXPECT_CALL(platform.method(kVpn, "getStatus"), Call).WillOnce(Return("connected"));
  auto sub = listen();
  sub.cancel();
  loop.runUntil([&] { return platform.calls().size() >= 2; });
  // One more turn lets an answer already on its way arrive, so an empty list means it was
  // discarded and not merely late.
  loop.pump();
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace app
