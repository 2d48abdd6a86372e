// START, STOP, the controlling connection, boot-time VPN and the engine supervisor, against the
// real daemon with the engine stand-ins, both under a private root and as root on the system
// paths of a private mount namespace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "helper_harness.h"

namespace {

// Limit for one event, not for a whole list: expectEvents grants it anew to each status, so three
// expected events may take up to 24 seconds.
constexpr Millis kEventWait{8000};

class TunnelFixture : public testing::Test {
 protected:
  // Called once the mode is known, hence the optional. emplace would first destroy an earlier
  // daemon.
  void launch(DaemonMode mode) {
    daemon.emplace(mode);
    daemon->start();
  }

  // A connection whose thread is known to be serving: a first reply means its status
  // callback is registered, so no event can pass it by.
  std::unique_ptr<HelperClient> connect() {
    auto client = std::make_unique<HelperClient>(daemon->socketPath());
    EXPECT_TRUE(client->request("STATUS"));
    return client;
  }

  // Takes events off the client's queue strictly in order. A missing, extra or swapped status
  // shows as a mismatch, and later ones are still compared. Nothing is checked beyond the last
  // expected status, so a test that needs silence afterwards asks for it itself.
  void expectEvents(HelperClient& client, const std::vector<std::string>& expected) {
    for (const std::string& status : expected) EXPECT_EQ(client.nextEvent(kEventWait), status);
  }

  // Starts the tunnel from the client and waits until it is connected.
  void startConnected(HelperClient& client, const std::string& config = "{}") {
    // ASSERT leaves only this helper: after a refused START the calling test still runs on, and
    // its own checks fail in turn.
    ASSERT_EQ(client.request(startPayload(config)), "OK\n");
    expectEvents(client, {"connecting", "connected"});
  }

  // Looks through the whole record, which spans engine runs and daemon restarts, so it says that
  // some engine got SIGTERM, not which one.
  bool engineGotSigterm() {
    const auto events = daemon->engineEvents("sing-box");
    return std::find(events.begin(), events.end(), "SIGTERM") != events.end();
  }

  // Counts the record's lines that begin with "start "; rfind at position 0 is a prefix test. One
  // start plus one restart gives 2.
  size_t engineStarts() {
    const auto events = daemon->engineEvents("sing-box");
    return std::count_if(events.begin(), events.end(),
                         [](const std::string& line) { return line.rfind("start ", 0) == 0; });
  }

  // Engine output reaches the log from a reader thread, so a line may arrive a moment late.
  bool logsContain(const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
      // A connection of its own for each look, so the events queued for the test's clients stay
      // untouched.
      HelperClient client(daemon->socketPath());
      const auto logs = client.request("GETLOGS");
      if (logs && logs->find(line) != std::string::npos) return true;
      // Tested after the look, so the log is read at least once, however slow the first reply was.
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // Stays empty when the test is skipped; otherwise the daemon lives until the fixture is
  // destroyed.
  std::optional<HelperDaemon> daemon;
};

class HelperTunnelTest : public TunnelFixture, public testing::WithParamInterface<DaemonMode> {
 protected:
  void SetUp() override {
    const std::string reason = HelperDaemon::unavailableReason(GetParam());
    // Skipping in SetUp also keeps the test body from running, so no test meets an empty daemon.
    if (!reason.empty()) GTEST_SKIP() << reason;
    launch(GetParam());
  }
};

TEST_P(HelperTunnelTest, PassiveConnectionReceivesConnectingThenConnected) {
  // Both connections are registered before START; a later one could miss "connecting".
  auto passive = connect();
  auto controller = connect();
  ASSERT_EQ(controller->request(startPayload("{}")), "OK\n");
  expectEvents(*passive, {"connecting", "connected"});
  EXPECT_EQ(passive->request("STATUS"), "OK\nconnected");
  EXPECT_TRUE(logsContain("[helper] Start: begin, engine=singbox, config=2b"));
  EXPECT_TRUE(logsContain("[singbox] sing-box stand-in running " + daemon->dataDir() +
                          "/singbox-config.json"));
}

TEST_P(HelperTunnelTest, NativeConfigIsWrittenPrivateWithRuleSetPaths) {
  auto client = connect();
  // One placeholder appears twice: replacing just its first occurrence would leave "b" unchanged.
  // With /x as the binary folder, "a" and "b" become /x/geoip-ru.srs and "c" becomes
  // /x/geosite-ads.srs.
  startConnected(*client,
                 R"({"a":"__GEOIP_RU_SRS__","b":"__GEOIP_RU_SRS__","c":"__GEOSITE_ADS_SRS__"})");
  const std::string bin = daemon->binDir();
  EXPECT_EQ(daemon->dataFile("singbox-config.json"), R"({"a":")" + bin + R"(/geoip-ru.srs","b":")" +
                                                         bin + R"(/geoip-ru.srs","c":")" + bin +
                                                         R"(/geosite-ads.srs"})");
  struct stat st {};
  ASSERT_EQ(::stat((daemon->dataDir() + "/singbox-config.json").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions alone: read and write for the
  // owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_P(HelperTunnelTest, EngineKilledFromOutsideGivesErrorThenDisconnected) {
  auto client = connect();
  startConnected(*client);
  ASSERT_EQ(::kill(daemon->enginePid("sing-box"), SIGKILL), 0);
  expectEvents(*client, {"error", "disconnected"});
  EXPECT_TRUE(logsContain("[helper] sing-box exited unexpectedly"));
  // SIGKILL cannot be caught or recorded, so a SIGTERM here would mean that an ordinary stop had
  // been sent as well.
  EXPECT_FALSE(engineGotSigterm());
}

// The client hears why: an engine that cannot be run is an error of the START, never a
// "launched" engine that then "exited unexpectedly".
TEST_P(HelperTunnelTest, EngineThatCannotRunFailsTheStartWithTheReason) {
  struct Case {
    std::string engineLine, program, reason;
    bool present;  // there, but not executable
  };
  for (const Case& c : {Case{"ENGINE=singbox", "sing-box", "No such file or directory", false},
                        Case{"ENGINE=xray", "xray", "No such file or directory", false},
                        Case{"ENGINE=singbox", "sing-box", "Permission denied", true}}) {
    SCOPED_TRACE(c.engineLine + " " + c.reason);
    // Clears what the previous round left, so that each case begins without any engine.
    daemon->removeEngines();
    const std::string path = daemon->binDir() + "/" + c.program;
    // Without an execute bit exec fails with "Permission denied" even for root, so the case holds
    // in both modes.
    if (c.present) writeFileText(path, "#!/bin/sh\n");
    auto client = connect();
    const std::string message = "launch " + c.program + " failed: " + path + ": " + c.reason;
    EXPECT_EQ(client->request(startPayload("{}", c.engineLine)), "ERR\n" + message);
    expectEvents(*client, {"connecting", "error"});
    // The state remains "error" after a failed start; it does not fall back to "disconnected".
    EXPECT_EQ(client->request("STATUS"), "OK\nerror");
    EXPECT_TRUE(logsContain("[helper] Start: " + message));
    // Read after the failure line has been found, so the log already covers this start.
    EXPECT_EQ(client->request("GETLOGS")->find("exited unexpectedly"), std::string::npos);
  }
}

TEST_P(HelperTunnelTest, NewStartWhileConnectedRestartsTheEngine) {
  auto client = connect();
  startConnected(*client);
  ASSERT_EQ(client->request(startPayload("{}")), "OK\n");
  // "disconnected" comes first: the old engine is reported stopped before the new one is
  // announced.
  expectEvents(*client, {"disconnected", "connecting", "connected"});
  EXPECT_TRUE(logsContain("[helper] Stop: причина=рестарт (новый START)"));
  EXPECT_EQ(engineStarts(), 2u);
}

TEST_P(HelperTunnelTest, ClosingTheControllerWithBootVpnOffStopsTheEngine) {
  auto controller = connect();
  auto passive = connect();
  startConnected(*controller);
  expectEvents(*passive, {"connecting", "connected"});
  controller->close();
  // The passive connection is still open, yet it does not keep the tunnel up: only the one that
  // sent START counts.
  expectEvents(*passive, {"disconnected"});
  EXPECT_TRUE(engineGotSigterm());
  EXPECT_TRUE(logsContain("[helper] Stop: причина=системный контроллер VPN"));
}

TEST_P(HelperTunnelTest, EngineIgnoringSigtermIsKilled) {
  auto client = connect();
  startConnected(*client, R"({"note":"standin:ignore-term"})");
  const pid_t engine = daemon->enginePid("sing-box");
  EXPECT_EQ(client->request("STOP"), "OK\n");
  EXPECT_TRUE(engineGotSigterm());
  // Signal 0 is never delivered, it just asks whether the process exists. A zombie would still
  // answer, so the engine must also have been reaped by the time STOP replies.
  EXPECT_NE(::kill(engine, 0), 0) << "the engine outlived STOP";
  EXPECT_EQ(client->request("STATUS"), "OK\ndisconnected");
}

struct AttachCase {
  const char* payload;
  bool takesControl;
};

// Lets gtest print the payload with its line breaks escaped; otherwise it would show the raw bytes
// of the struct.
void PrintTo(const AttachCase& c, std::ostream* os) {
  *os << testing::PrintToString(std::string(c.payload));
}

class HelperAttachTest : public TunnelFixture, public testing::WithParamInterface<AttachCase> {
 protected:
  void SetUp() override { launch(DaemonMode::Prefixed); }
};

TEST_P(HelperAttachTest, OnlyTheExactAttachTakesControl) {
  const AttachCase& c = GetParam();
  auto starter = connect();
  auto attacher = connect();
  startConnected(*starter);
  expectEvents(*attacher, {"connecting", "connected"});
  // The reply is the same for every payload, so it cannot tell who has control. That shows only
  // when the starter leaves.
  EXPECT_EQ(attacher->request(c.payload), "OK\nconnected");
  starter->close();
  if (c.takesControl) {
    EXPECT_FALSE(attacher->nextEvent(Millis(1000))) << "the tunnel stopped with its starter";
    attacher->close();
    // No client is left to receive an event, so the engine's own record is polled.
    EXPECT_TRUE(waitUntil([&] { return engineGotSigterm(); }, kEventWait));
  } else {
    expectEvents(*attacher, {"disconnected"});
  }
}

INSTANTIATE_TEST_SUITE_P(Payloads, HelperAttachTest,
                         testing::Values(AttachCase{"STATUS\nATTACH=1", true},
                                         AttachCase{"status\nATTACH=1", false},
                                         AttachCase{"STATUS\nATTACH=1\n", false}));

TEST_P(HelperTunnelTest, WithBootVpnOnTheTunnelOutlivesItsControllerAndTheDaemon) {
  auto controller = connect();
  startConnected(*controller);
  EXPECT_EQ(controller->request("BOOTVPNSET\n1"), "OK\n");
  EXPECT_EQ(controller->request("BOOTVPNGET"), "OK\n1\nslot-1");
  const std::string profile = daemon->dataDir() + "/boot/vpn-start";
  // The profile is the START payload byte for byte, although the setting was switched on after the
  // start.
  EXPECT_EQ(readFileText(profile), startPayload("{}"));
  struct stat st {};
  ASSERT_EQ(::stat(profile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((daemon->dataDir() + "/boot").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  controller->close();
  auto watcher = connect();
  // Silence alone is not enough: a stop before the watcher connected would be silent too. The two
  // checks below rule that out.
  EXPECT_FALSE(watcher->nextEvent(Millis(1000)));
  EXPECT_FALSE(engineGotSigterm());
  EXPECT_EQ(watcher->request("STATUS"), "OK\nconnected");
  watcher->close();

  const int status = daemon->terminate();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(engineGotSigterm());
  // Read from the file, as no daemon is left to answer GETLOGS.
  EXPECT_NE(daemon->dataFile("helper.log").find("[helper] Stop: причина=сигнал завершения"),
            std::string::npos);

  daemon->start();
  // The record survives the restart: one start by the controller and one at boot make 2.
  EXPECT_TRUE(waitUntil([&] { return engineStarts() == 2; }, kEventWait));
  auto after = connect();
  // The boot start may finish before this connection exists, so the state is polled instead of
  // waiting for an event.
  EXPECT_TRUE(waitUntil([&] { return after->request("STATUS") == "OK\nconnected"; }, kEventWait));
  EXPECT_TRUE(logsContain("[helper] boot VPN: started"));
  EXPECT_EQ(after->request("BOOTVPNGET"), "OK\n1\nslot-1");
}

// Each test runs once per mode, with the mode's name as its suffix.
INSTANTIATE_TEST_SUITE_P(Modes, HelperTunnelTest,
                         testing::Values(DaemonMode::Prefixed, DaemonMode::System),
                         [](const auto& info) { return modeName(info.param); });

}  // namespace
