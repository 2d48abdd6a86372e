// Remote access of a slot's file server against the relay host's stand-in: when it comes on,
// the health check's escalation in virtual time, relay choice and folder shares.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/worker_pool.h"
#include "app/core/network/billing_api_service_records.h"
#include "app/core/storage/repository_fixture.h"
#include "app/core/storage/settings_keys.h"
#include "app/core/webdav/webdav_test_support.h"
#include "app/features/fileserver/file_server_controller.h"
#include "app/features/fileserver/file_server_settings.h"
#include "tests/support/fake_relay_host.h"
#include "tests/support/loopback_http_server.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::FakeRelayHost;
using ::testing::ElementsAre;
using ::testing::EndsWith;

// Tests drive two clocks: loop_.pump moves timers through virtual time, while loop_.runUntil lets
// real sockets and threads make progress until a condition holds. Most time checks below therefore
// pair a pump with a runUntil. The controller is built on first use, so a test can fill the store
// before anything reads it.
class FileServerRemoteTest : public testing::RepositoryFixture {
 protected:
  FileServerRemoteTest() {
    root_ = dir() / "served";
    fs::create_directories(root_);
    fs::create_directories(dir() / "support");
    // curl runs as a separate program and needs the test certificate authority in a file; the
    // controller gets the same PEM text through relayTransport.
    std::ofstream(dir() / "ca.pem") << test_support::testCa().certificatePem();
    hashes_ = std::make_unique<FileHashCache>(dir() / "support", WorkerPool::shared().offLoop());
    slot_ = repo().getOrCreateClientId();
  }
  // The controller goes first, while the loop, the relay and the hash cache it points to still
  // exist. The 50 ms turn lets work started by its destruction get onto its way before the second
  // wait asks whether any is in flight.
  ~FileServerRemoteTest() override {
    controller_.reset();
    loop_.runUntil([] { return false; }, 50ms);
    // A pass still on its way back from a thread or a request ends before the loop goes.
    loop_.runUntil([&] { return !loop_.hasWorkInFlight(); });
  }

  // Builds the controller at the first call and returns the same one afterwards. Resetting
  // controller_ and calling this again gives a fresh controller over the same store, as after an
  // app restart. The callbacks capture the fixture, so later changes to locale_ or
  // restartUnderWay_ take effect without a rebuild.
  FileServerController& controller() {
    if (!controller_) {
      FileServerController::Services services{store(), repo(), slot_};
      services.bindAddress = "127.0.0.1";
      services.hashes = hashes_.get();
      services.supportDir = dir() / "support";
      services.relayTransport = {test_support::testCa().certificatePem()};
      services.defaultRelay = relay_.address();
      services.note = [this](const std::string& text) { notes_.push_back(text); };
      services.restartApp = [this](std::string reason) -> ui::Task<bool> {
        restarts_.push_back(reason);
        co_return restartUnderWay_;
      };
      services.systemLocale = [this] { return locale_; };
      // The remainder keeps the draw within 0 to bound - 1, as a real random draw would be; with
      // draw_ at 0 the result is 0 for every bound.
      services.drawBelow = [this](std::int64_t bound) {
        draws_.push_back(bound);
        return draw_ % bound;
      };
      services.onPreferredRelay = [this](const std::string& relay) { reported_.push_back(relay); };
      controller_ = std::make_unique<FileServerController>(std::move(services));
    }
    return *controller_;
  }

  // A configured slot of an account, its password in the secret store.
  void configureAccount() {
    // With port 0 the system picks a free port at bind time, so tests running side by side do not
    // collide.
    finish(controller().setPort(0));
    finish(controller().setRoot(root_.string()));
    finish(controller().setAccount("anna@example.com", "", "d7", "Laptop", ""));
  }

  // A message the agent ignores, so that it does not count as silent.
  void keepTalking() {
    relay_.sendToAgents(std::string(5, '\0'));
    // The time is read before the loop turns again. Equality counts below because virtual time may
    // stand still between sending and arrival.
    auto sent = loop_.now();
    loop_.runUntil([&] {
      auto* agent = controller().agent();
      return agent && agent->lastMessageAt() >= sent;
    });
  }

  // Asks the controller for its agent on every turn, since a reconnect or restart may replace the
  // object during the wait. A socket alone is not enough: the connection attempt must also have
  // ended. False means the wait ran out.
  bool agentConnected() {
    return loop_.runUntil([&] {
      auto* agent = controller().agent();
      return agent && agent->hasSocket() && !agent->attemptUnderWay();
    });
  }

  // The command prints the HTTP status and discards the body. The arguments are pasted in unquoted
  // for the shell, so a caller must quote whatever needs it. --path-as-is stops curl from
  // resolving dot segments before sending.
  std::string curl(const std::string& arguments) {
    return "curl -s -o /dev/null -w '%{http_code}' --path-as-is --cacert '" +
           (dir() / "ca.pem").string() + "' " + arguments;
  }

  // The command runs on its own thread because the server it talks to answers on this test's loop;
  // waiting for it here without turning the loop would leave both sides stuck. Error output is
  // merged into the same string.
  webdav::testing::ToolRun runTool(const std::string& command) {
    std::atomic<bool> done = false;
    webdav::testing::ToolRun run;
    std::thread worker([&] {
      FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
      char chunk[4096];
      std::size_t n;
      while (pipe && (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        run.output.append(chunk, n);
      if (pipe) run.exitCode = WEXITSTATUS(::pclose(pipe));
      // Set last, after the output and exit code are complete. The join below then makes both
      // visible to this thread before run is returned.
      done = true;
    });
    loop_.runUntil([&] { return done.load(); }, 60s);
    worker.join();
    return run;
  }

  fs::path root_;
  std::string slot_;
  std::unique_ptr<FileHashCache> hashes_;
  FakeRelayHost relay_;
  std::vector<std::string> notes_;
  std::vector<std::string> restarts_;
  // What restartApp answers: true means the app is going down, false that the restart was refused,
  // upon which the controller restarts the agent instead.
  bool restartUnderWay_ = false;
  std::string locale_ = "en_US.UTF-8";
  std::int64_t draw_ = 0;
  std::vector<std::int64_t> draws_;
  std::vector<std::string> reported_;
  // Declared last so that it would be destroyed before the members it refers to, even without the
  // explicit reset in the destructor.
  std::unique_ptr<FileServerController> controller_;
};

TEST_F(FileServerRemoteTest, RemoteAccessComesOnOnceAndOnlyForAnAccountWithAStoredPassword) {
  finish(controller().setPort(0));
  finish(controller().setRoot(root_.string()));
  finish(controller().start());
  EXPECT_FALSE(controller().state().config.remoteEnabled) << "no account yet";
  EXPECT_EQ(controller().agent(), nullptr);
  finish(controller().stop());

  finish(controller().setAccount("anna@example.com", "", "d7", "Laptop", ""));
  finish(controller().start());
  EXPECT_TRUE(controller().state().config.remoteEnabled);
  EXPECT_TRUE(controller().state().remoteConnected);
  ASSERT_TRUE(agentConnected());
  auto seen = relay_.agentConnections();
  ASSERT_EQ(seen.size(), 1u);
  // The token is the part of the account's address before the @, and the same word appears in the
  // public URL.
  EXPECT_EQ(seen[0]["token"], "anna");
  EXPECT_EQ(seen[0]["device"], "d7");
  EXPECT_EQ(controller().remoteUrl(), "https://" + relay_.address() + "/fs/anna/");

  finish(controller().setRemoteEnabled(false, true));
  EXPECT_EQ(controller().agent(), nullptr);
  EXPECT_FALSE(controller().state().remoteConnected);
  // A restart passes through the same start that switched remote access on earlier, so this shows
  // that the automatic switch does not override an explicit off.
  finish(controller().restart());
  EXPECT_FALSE(controller().state().config.remoteEnabled) << "the user's choice stands";
}

// The code must be stored before the first controller() call, which is what reads it. A code that
// is too short is replaced and written back; a longer one is kept.
TEST_F(FileServerRemoteTest, RemoteCodeAndToken) {
  auto codeKey = repo().scopedKeyFor("fs_remote_code", slot_);
  // All five letters belong to the alphabet checked below, so it is the length that gets this code
  // replaced.
  finish(store().setString(codeKey, "abcde"));
  auto code = controller().state().remoteCode;
  EXPECT_EQ(code.size(), 6u);
  // The alphabet leaves out i, l, o, 0 and 1, which are easily confused when read aloud or copied
  // by hand.
  EXPECT_EQ(code.find_first_not_of("abcdefghjkmnpqrstuvwxyz23456789"), std::string::npos);
  // The new code shows in the state before its write to the store has finished, hence the wait.
  loop_.runUntil([&] { return store().getString(codeKey) == code; });
  EXPECT_EQ(store().getString(codeKey), code);

  controller_.reset();
  // This code contains l and o, which generated codes never use: a stored code is not held to that
  // alphabet.
  finish(store().setString(codeKey, "longcode7"));
  EXPECT_EQ(controller().state().remoteCode, "longcode7");
  finish(controller().setAccount("a@example.com", "", "d7", "Laptop", ""));
  // A one-letter name before the @ is too short for a token, so the remote code stands in. Two
  // letters are enough, as the next account shows.
  EXPECT_EQ(controller().state().remoteToken(), "skelvan-longcode7");
  finish(controller().setAccount("ab@example.com", "", "d7", "Laptop", ""));
  EXPECT_EQ(controller().state().remoteToken(), "ab");
}

TEST_F(FileServerRemoteTest, AutoOffSwitchesRemoteAccessOffAndSaysSo) {
  configureAccount();
  finish(controller().start());
  ASSERT_TRUE(agentConnected());
  finish(controller().setRemoteAutoOffMinutes(15));
  // Stops one second short of the limit, so that an early switch-off would be caught as well as a
  // missing one.
  loop_.pump(15min - 1s);
  EXPECT_NE(controller().agent(), nullptr);
  loop_.pump(1s);
  // The timer fires in the pump, but taking the agent down may need further turns of the loop.
  loop_.runUntil([&] { return controller().agent() == nullptr; });
  EXPECT_FALSE(controller().state().config.remoteEnabled);
  EXPECT_EQ(controller().state().error, "Удалённый доступ автоматически выключен через 15 мин.");
}

// The relay answers the probe itself with 404, which counts as not reaching the device. Each
// failure in a row brings a stronger action: reconnect, restart the agent, restart the app. The
// clock is tracked to the second, so changing one pump shifts all later probes.
TEST_F(FileServerRemoteTest, HealthCheckEscalatesWhileTheRelayDoesNotReachTheDevice) {
  configureAccount();
  finish(controller().start());
  ASSERT_TRUE(agentConnected());
  relay_.answerDirectly("syncindex", 404);
  struct Step {
    std::chrono::seconds probeIn;  // until the tick that probes
    bool restartUnderWay;
    const char* action;
    std::size_t restarts;
    std::size_t connections;  // agent connections the relay has seen after the step
  };
  // Ticks every 60 s, probes at least 180 s apart: at 60, 240, 420 and 600 s.
  const Step steps[] = {
      {60s, false, "reconnect", 0, 2},
      {179s, false, "restartAgent", 0, 3},
      {179s, false, "restartApp", 1, 4},  // refused: the agent is restarted instead
      {179s, true, "restartApp", 2, 4},
  };
  std::size_t notes = 0;
  for (const auto& step : steps) {
    restartUnderWay_ = step.restartUnderWay;
    // Without a message the separate rule for silent connections could reconnect the agent too and
    // spoil the connection counts.
    keepTalking();
    loop_.pump(step.probeIn - 2s);
    // A probe is real I/O, so one sent too early needs some real time before its note could
    // appear. Two virtual seconds still remain before the due tick.
    loop_.runUntil([] { return false; }, 100ms);
    EXPECT_EQ(notes_.size(), notes) << "no probe before " << step.action;
    loop_.pump(2s);
    ASSERT_TRUE(loop_.runUntil([&] { return notes_.size() == notes + 1; })) << step.action;
    ++notes;
    // Each failed probe leaves exactly one note, so the number of notes is also the count of
    // failures in a row that the text must show.
    EXPECT_THAT(notes_.back(), EndsWith("подряд: " + std::to_string(notes) + " → " + step.action));
    loop_.pump(1s);
    ASSERT_TRUE(loop_.runUntil([&] {
      return relay_.agentConnections().size() == step.connections;
    })) << step.action;
    ASSERT_TRUE(agentConnected());
    EXPECT_EQ(restarts_.size(), step.restarts) << step.action;
  }
  // Only the third and fourth failures ask for an app restart, and the refused request does not
  // reset the count.
  EXPECT_THAT(restarts_, ElementsAre("релей не видит устройство 3 проверки подряд",
                                     "релей не видит устройство 4 проверки подряд"));
  EXPECT_THAT(notes_[0], ::testing::HasSubstr("Релей не видит устройство (" + relay_.address() +
                                              ", слот anna/d7)"));

  // A probe that gets through starts the count again.
  relay_.stopAnsweringDirectly();
  keepTalking();
  // From 601 s this reaches the probe at 780 s, which now gets through to the device and so leaves
  // no note.
  loop_.pump(179s);
  loop_.runUntil([] { return false; }, 300ms);
  // A 502 counts as a failure just as 404 does. This probe falls at 960 s and is the fifth note,
  // but its count is 1 and its action the mildest again.
  relay_.answerDirectly("syncindex", 502);
  keepTalking();
  loop_.pump(180s);
  ASSERT_TRUE(loop_.runUntil([&] { return notes_.size() == 5; }));
  EXPECT_THAT(notes_.back(), EndsWith("подряд: 1 → reconnect"));
}

// A 401 from the relay does not count as a failed probe, so nothing escalates. The agent still
// receives nothing, and silence alone must bring the reconnect: the limit is strictly more than
// 240 s, so the tick at 240 s passes and the one at 300 s acts.
TEST_F(FileServerRemoteTest, ASilentConnectionIsReconnectedWithoutAProbe) {
  configureAccount();
  finish(controller().start());
  ASSERT_TRUE(agentConnected());
  // Probes answered by the relay itself bring the agent no message.
  relay_.answerDirectly("syncindex", 401);
  loop_.pump(60s);
  loop_.runUntil([] { return false; }, 300ms);
  loop_.pump(180s);  // 240 s: silent, but not for more than 240 s yet
  loop_.runUntil([] { return false; }, 300ms);
  EXPECT_EQ(relay_.agentConnections().size(), 1u);
  loop_.pump(60s);
  loop_.pump(1s);
  EXPECT_TRUE(loop_.runUntil([&] { return relay_.agentConnections().size() == 2u; }));
  // A reconnect for silence leaves no note, which tells it apart from the escalation above.
  EXPECT_TRUE(notes_.empty());
}

// The relay learns the sync setting when the agent connects: a switch, here or by another
// process of the app (seen at the next health tick), replaces the agent.
TEST_F(FileServerRemoteTest, TheAgentIsReplacedWhenTheSyncSwitchChanges) {
  configureAccount();
  finish(controller().start());
  ASSERT_TRUE(agentConnected());
  finish(controller().setSyncEnabled(false));
  ASSERT_TRUE(agentConnected());
  auto seen = relay_.agentConnections();
  ASSERT_EQ(seen.size(), 2u);
  // Sync switched on is expressed by leaving the parameter out; only the off state is sent, as
  // "0".
  EXPECT_FALSE(seen[0].contains("sync"));
  EXPECT_EQ(seen[1]["sync"], "0");

  // Writing straight to the store bypasses the controller, as another process would, so the change
  // goes unnoticed until the 60 s tick compares the setting.
  finish(store().setBool(repo().scopedKeyFor(fskeys::kSyncDevices, slot_), true));
  keepTalking();
  loop_.pump(60s);
  ASSERT_TRUE(loop_.runUntil([&] { return relay_.agentConnections().size() == 3u; }));
  EXPECT_FALSE(relay_.agentConnections()[2].contains("sync"));
  EXPECT_TRUE(controller().state().syncEnabled);
}

TEST_F(FileServerRemoteTest, RelayOrderAndChoiceRules) {
  auto& prefs = store();
  // Entries are trimmed, and empty ones and repeats dropped. The default relay is put in front
  // although the list does not name it.
  finish(prefs.setString(fskeys::kRelayHosts, "B, C,,B"));
  EXPECT_THAT(controller().relayHosts(), ElementsAre(relay_.address(), "B", "C"));
  // The default relay moves to the front even when listed in the middle, and is not repeated.
  finish(prefs.setString(fskeys::kRelayHosts, "B," + relay_.address() + ",C"));
  finish(prefs.setString(fskeys::kRelayRegions, R"({"C":"ru"})"));
  EXPECT_THAT(controller().relayHosts(), ElementsAre(relay_.address(), "B", "C"));
  // The territory decides, not the language: en_RU puts the relay marked "ru" first, while ru_UA
  // below does not. The locale is read at each call, so no new controller is needed.
  for (const char* russian : {"ru_RU.UTF-8", "en_RU"}) {
    locale_ = russian;
    EXPECT_THAT(controller().relayHosts(), ElementsAre("C", relay_.address(), "B")) << russian;
  }
  // The "C" here is the plain POSIX locale, not the relay of the same name.
  for (const char* elsewhere : {"ru_UA.UTF-8", "en_US", "C", ""}) {
    locale_ = elsewhere;
    EXPECT_THAT(controller().relayHosts(), ElementsAre(relay_.address(), "B", "C")) << elsewhere;
  }
  // Without a territory the language decides, so a bare "ru" counts as Russian.
  locale_ = "ru";
  EXPECT_THAT(controller().relayHosts(), ElementsAre("C", relay_.address(), "B"));

  // Only relays close to the fastest enter the draw: a (30 ms), b (90) and c (105) do, d (200)
  // does not despite its weight of 5, and x is unreachable. A weight of 0 counts as 1, so the
  // bound is 1 + 3 + 1 = 5. In order of latency, draw 0 falls on a, 1 to 3 on b and 4 on c.
  std::map<std::string, std::int64_t> weights{{"a", 1}, {"b", 3}, {"c", 0}, {"d", 5}};
  std::vector<std::pair<std::string, std::int64_t>> measured{
      {"d", 200}, {"b", 90}, {"a", 30}, {"c", 105}, {"x", kRelayUnreachableMs}};
  std::vector<std::int64_t> bounds;
  auto pick = [&](std::int64_t draw) {
    return pickOptimalRelay(measured, {}, weights, false, [&](std::int64_t bound) {
      bounds.push_back(bound);
      return draw;
    });
  };
  EXPECT_EQ(pick(0), "a");
  for (int draw : {1, 2, 3}) EXPECT_EQ(pick(draw), "b") << draw;
  EXPECT_EQ(pick(4), "c");
  EXPECT_THAT(bounds, ::testing::Each(5));
  // A weight is capped at 1000, so the bound is 1000 + 1 and the highest draw, 1000, lands on b.
  // Uncapped, a would win nearly always.
  EXPECT_EQ(pickOptimalRelay({{"a", 30}, {"b", 40}}, {}, {{"a", 5000}, {"b", 1}}, false,
                             [&](std::int64_t bound) {
                               EXPECT_EQ(bound, 1001);
                               return 1000;
                             }),
            "b");
  // A single candidate needs no draw, so the draw function may be null here and in the two calls
  // below.
  EXPECT_EQ(pickOptimalRelay({{"only", 300}}, {}, {}, false, nullptr), "only");
  EXPECT_EQ(pickOptimalRelay({{"x", kRelayUnreachableMs}}, {}, {}, false, nullptr), std::nullopt);
  // With the region preference on, r wins at 70 ms over a at 10 ms. No draw happens, so a is not
  // merely ranked lower but out of the choice.
  EXPECT_EQ(pickOptimalRelay({{"a", 10}, {"r", 70}}, {{"r", "ru"}}, {}, true, nullptr), "r");
}

TEST_F(FileServerRemoteTest, AutomaticChoiceMeasuresEveryRelayAndAManualChoiceWins) {
  FakeRelayHost second;
  configureAccount();
  // With nothing to choose between, no preference is stored, and the empty string means the
  // default relay.
  finish(controller().setFsRelays({}));
  EXPECT_EQ(controller().preferredRelayHost(), "") << "only the default relay is known";

  second.setHealthStatus(503);
  finish(controller().setFsRelays({{second.address(), "", 2}}));
  EXPECT_EQ(controller().preferredRelayHost(), relay_.address()) << "the one that answers";
  EXPECT_THAT(reported_, ElementsAre(relay_.address()));

  // A relay that is not in the known list is ignored and the earlier choice stays. The next call
  // shows that spaces around a known address are trimmed.
  finish(controller().selectRelay("elsewhere.example:8443"));
  EXPECT_EQ(controller().preferredRelayHost(), relay_.address());
  finish(controller().selectRelay(" " + second.address() + " "));
  EXPECT_EQ(controller().preferredRelayHost(), second.address());
  // The second relay still answers 503 here, so a new measurement would have chosen the other one.
  finish(controller().setFsRelays({{second.address(), "", 2}}));
  EXPECT_EQ(controller().preferredRelayHost(), second.address()) << "a stored choice stays";

  second.setHealthStatus(200);
  relay_.setHealthStatus(503);
  // An explicit request measures again whatever is stored; the health answers were swapped so that
  // only the second relay can win.
  EXPECT_EQ(finish(controller().detectFastestRelay()), second.address());
  relay_.setHealthStatus(200);
}

TEST_F(FileServerRemoteTest, TheAgentUsesThePreferredRelayAloneAndFollowsAChange) {
  FakeRelayHost second;
  configureAccount();
  // The preferred relay must also be in the list of hosts, or it would be dropped at start as in
  // the last part of this test.
  finish(store().setString(fskeys::kRelayHosts, second.address()));
  finish(store().setString(repo().scopedKeyFor(fskeys::kPreferredRelay, slot_), second.address()));
  finish(controller().start());
  ASSERT_TRUE(agentConnected());
  EXPECT_EQ(second.agentConnections().size(), 1u);
  // The default relay is up and listed too, yet sees no connection: the agent does not try the
  // others alongside the preferred one.
  EXPECT_TRUE(relay_.agentConnections().empty());

  finish(controller().selectRelay(relay_.address()));
  ASSERT_TRUE(agentConnected());
  EXPECT_EQ(relay_.agentConnections().size(), 1u);
  EXPECT_EQ(controller().state().remoteRelayHost, relay_.address());

  // A preference the service no longer lists is dropped before the agent starts.
  finish(controller().stop());
  finish(store().setString(repo().scopedKeyFor(fskeys::kPreferredRelay, slot_), "gone:8443"));
  finish(controller().start());
  EXPECT_EQ(controller().preferredRelayHost(), "");
}

TEST(FolderShareTest, StoredFormAndPaths) {
  auto shares = decodeFolderShares(
      R"([{"id":"i1","name":"A","subpath":"A","token":"t1"},
          {"id":"i2","name":"B","subpath":"B","token":"t2","enabled":true,"readOnly":false},
          {"id":"","token":"t3"},{"id":"i4"},7,
          {"id":"i5","token":"t5","enabled":"true","readOnly":"false"}])");
  // Kept are i1, i2 and i5. An entry needs a non-empty id and a token, so the empty id, the
  // missing token and the bare 7 are skipped without losing the rest.
  ASSERT_EQ(shares.size(), 3u);
  // Missing flags fall back to the restrictive side: disabled and read-only.
  EXPECT_FALSE(shares[0].enabled);
  EXPECT_TRUE(shares[0].readOnly);
  EXPECT_TRUE(shares[1].enabled);
  EXPECT_FALSE(shares[1].readOnly);
  // The strings "true" and "false" are not JSON booleans, so i5 gets the same defaults as if both
  // flags were missing.
  EXPECT_FALSE(shares[2].enabled);
  EXPECT_TRUE(shares[2].readOnly);
  EXPECT_EQ(decodeFolderShares(encodeFolderShares(shares)), shares);
  EXPECT_TRUE(decodeFolderShares("{not json").empty());
  EXPECT_EQ(shares[1].toJson(),
            R"({"id":"i2","name":"B","subpath":"B","token":"t2","enabled":true,"readOnly":false})");

  struct Case {
    const char* path;
    std::optional<std::string> sub;
  };
  // An empty string means the root itself, nullopt a path outside it. Rx shares the root's leading
  // characters but is another folder, so the match must end at a separator. Paths with . or ..
  // segments are refused rather than resolved, even /home/u/R/./x, which would stay inside.
  const Case cases[] = {{"/home/u/R/Photos/", "Photos"},
                        {"/home/u/R//Photos", "Photos"},
                        {"/home/u/R", ""},
                        {"\\home\\u\\R\\a\\b", "a/b"},
                        {"/home/u/Rx/Photos", std::nullopt},
                        {"/home/u", std::nullopt},
                        {"/home/u/R/../x", std::nullopt},
                        {"/home/u/R/./x", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(subpathUnder("/home/u/R", c.path), c.sub) << c.path;
  // The trailing space and slash are both removed before the last segment is taken. An empty path
  // gets a general name instead.
  EXPECT_EQ(shareBasename("a/b/ "), "b");
  EXPECT_EQ(shareBasename(""), "Папка");
}

TEST_F(FileServerRemoteTest, AShareLinkReachesItsFolderOnlyAndReadOnly) {
  fs::create_directories(root_ / "Photos" / "trip");
  std::ofstream(root_ / "Photos" / "trip" / "a.txt") << "inside";
  std::ofstream(root_ / "secret.txt") << "outside";
  configureAccount();
  EXPECT_EQ(finish(controller().addFolderShare((root_ / ".." / "x").string())), std::nullopt);
  EXPECT_EQ(finish(controller().addFolderShare("/elsewhere")), std::nullopt);
  EXPECT_EQ(controller().state().error, "Папка должна быть внутри основной папки");

  auto id = finish(controller().addFolderShare((root_ / "Photos").string()));
  ASSERT_TRUE(id);
  EXPECT_TRUE(controller().state().running) << "adding a share starts the server";
  // The trailing slash makes no difference: the same folder gives the existing id back, not a
  // second share with another token.
  EXPECT_EQ(finish(controller().addFolderShare((root_ / "Photos/").string())), id);
  ASSERT_EQ(controller().state().shares.size(), 1u);
  auto share = controller().state().shares[0];
  EXPECT_EQ(share.name, "Photos");
  EXPECT_TRUE(share.readOnly);
  // Each share has an agent of its own, apart from the account's, and it connects after
  // addFolderShare has returned.
  ASSERT_TRUE(loop_.runUntil([&] {
    auto* agent = controller().shareAgent(*id);
    return agent && agent->hasSocket();
  }));
  auto status = controller().state().shareStatus.at(*id);
  EXPECT_TRUE(status.connected);
  EXPECT_EQ(status.relayHost, relay_.address());
  EXPECT_EQ(controller().state().shareUrl(share),
            "https://" + relay_.address() + "/fs/" + share.token + "/");
  auto connections = relay_.agentConnections();
  // The account's own agent may be in this list too and the order is not fixed, so the share's
  // connection is found by its token.
  auto shareConnection = std::find_if(connections.begin(), connections.end(),
                                      [&](auto& c) { return c["token"] == share.token; });
  ASSERT_NE(shareConnection, connections.end());
  EXPECT_EQ((*shareConnection)["device"], "folder");
  EXPECT_EQ((*shareConnection)["share"], "1");

  auto base = relay_.publicUrl("/fs/" + share.token);
  auto got =
      runTool("curl -s --cacert '" + (dir() / "ca.pem").string() + "' " + base + "/trip/a.txt");
  EXPECT_EQ(got.output, "inside");
  struct Case {
    const char* what;
    std::string arguments;
    const char* status;
  };
  const Case refused[] = {
      {"upload", "-T /etc/hostname " + base + "/trip/new.txt", "403"},
      {"delete", "-X DELETE " + base + "/trip/a.txt", "403"},
      {"new folder", "-X MKCOL " + base + "/made", "403"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(runTool(curl(c.arguments)).output, c.status) << c.what;
  }
  // These spell the step up to the parent folder in plain and percent-encoded forms: %2e is a dot,
  // %2f a slash and %5c a backslash. The body is checked rather than the status, since a refusal
  // may take different forms but must not carry the outer file's text.
  for (const char* escape :
       {"/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt", "/%2E%2E%2Fsecret.txt",
        "/trip/../../secret.txt", "/..%5csecret.txt"}) {
    auto reply = runTool("curl -s --path-as-is --cacert '" + (dir() / "ca.pem").string() + "' " +
                         base + escape);
    EXPECT_THAT(reply.output, ::testing::Not(::testing::HasSubstr("outside"))) << escape;
  }
  // The status codes alone do not prove that nothing happened, so the disk is checked as well.
  EXPECT_TRUE(fs::exists(root_ / "Photos" / "trip" / "a.txt"));
  EXPECT_FALSE(fs::exists(root_ / "Photos" / "trip" / "new.txt"));

  // The stored list survives; a vanished folder's share is pruned at the next reconcile.
  fs::remove_all(root_ / "Photos");
  // Pruning removes both the list entry and its agent, so the link's token no longer has a
  // connection at the relay.
  finish(controller().syncShares());
  EXPECT_TRUE(controller().state().shares.empty());
  EXPECT_EQ(controller().shareAgent(*id), nullptr);
}

}  // namespace
}  // namespace app
