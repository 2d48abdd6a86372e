// The relay agent against the relay host's stand-in on the loopback, with TLS from a test CA:
// real WebDAV clients reach the folder through the relay, bodies stream both ways, requests
// interleave, reconnection follows its delays in virtual time.

#include "app/features/fileserver/relay_agent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/core/webdav/webdav_test_support.h"
#include "app/features/fileserver/relay_frame.h"
#include "tests/support/fake_relay_host.h"
#include "tests/support/loopback_http_server.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using test_support::FakeRelayHost;

constexpr const char* kToken = "anna";
constexpr const char* kDevice = "d7";

class RelayAgentTest : public webdav::testing::WebDavFixture {
 protected:
  RelayAgentTest() { std::ofstream(base_ / "ca.pem") << test_support::testCa().certificatePem(); }
  ~RelayAgentTest() override {
    for (auto& agent : agents_) finish(agent->stop());
    loop_.runUntil([] { return false; }, std::chrono::milliseconds(50));
  }

  RelayAgentConfig configFor(int localPort) {
    RelayAgentConfig config;
    config.deviceId = kDevice;
    config.name = "Anna's laptop";
    config.lang = "en";
    config.localPort = localPort;
    config.relays = {relay_.address()};
    config.slotAddress = std::string(kToken) + "/" + kDevice;
    config.token = kToken;
    config.onRelay = [this](const std::string& relay) { relaysReported_.push_back(relay); };
    return config;
  }

  RemoteAccessAgent& startAgent(RelayAgentConfig config) {
    agents_.push_back(std::make_unique<RemoteAccessAgent>(
        std::move(config), RelayTransport{test_support::testCa().certificatePem()}));
    auto& agent = *agents_.back();
    finish(agent.start());
    return agent;
  }

  RemoteAccessAgent& startMainAgent() {
    auto& agent = startAgent(configFor(server_->boundPort()));
    EXPECT_TRUE(loop_.runUntil([&] { return agent.hasSocket(); }));
    return agent;
  }

  std::string curl(const std::string& arguments) {
    return "curl -s -f --cacert '" + (base_ / "ca.pem").string() + "' -u '" + kUser + ":" +
           kPassword + "' " + arguments;
  }
  std::string relayed(const std::string& path) {
    return relay_.publicUrl(std::string("/fs/") + kToken + "/" + kDevice + path);
  }

  FakeRelayHost relay_;
  std::vector<std::unique_ptr<RemoteAccessAgent>> agents_;
  std::vector<std::string> relaysReported_;
};

TEST_F(RelayAgentTest, ConnectsWithItsQueryAndReportsTheRelay) {
  startServer();
  auto config = configFor(server_->boundPort());
  config.syncEnabled = false;
  int connected = 0;
  config.onConnected = [&] { ++connected; };
  auto& agent = startAgent(std::move(config));
  ASSERT_TRUE(loop_.runUntil([&] { return agent.hasSocket(); }));
  auto seen = relay_.agentConnections();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["token"], kToken);
  EXPECT_EQ(seen[0]["device"], kDevice);
  EXPECT_EQ(seen[0]["name"], "Anna's laptop");
  EXPECT_EQ(seen[0]["lang"], "en");
  EXPECT_EQ(seen[0]["sync"], "0");
  EXPECT_EQ(seen[0].count("share"), 0u);
  EXPECT_EQ(relaysReported_, std::vector<std::string>{relay_.address()});
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(agent.currentRelay(), relay_.address());
}

TEST_F(RelayAgentTest, CurlUploadsAndDownloadsALargeFileByteIdenticalThroughTheRelay) {
  startServer();
  startMainAgent();
  const std::string generate =
      "openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f "
      "-iv 00000000000000000000000000000000 < /dev/zero 2>/dev/null | head -c 33554432";
  auto sent = runTool(generate + " | sha256sum");
  ASSERT_EQ(sent.exitCode, 0);

  auto put = runTool(generate + " | " + curl("-T - " + relayed("/big.bin")));
  ASSERT_EQ(put.exitCode, 0) << put.output;
  EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(root_) / "big.bin"), 33554432u);
  auto got = runTool(curl(relayed("/big.bin")) + " | sha256sum");
  ASSERT_EQ(got.exitCode, 0) << got.output;
  EXPECT_EQ(got.output, sent.output);

  // A PROPFIND's hrefs carry the relay's prefix.
  auto listing = runTool(curl("-X PROPFIND -H 'Depth: 1' " + relayed("/")));
  ASSERT_EQ(listing.exitCode, 0) << listing.output;
  EXPECT_THAT(listing.output,
              ::testing::HasSubstr(std::string("/fs/") + kToken + "/" + kDevice + "/big.bin"));
}

TEST_F(RelayAgentTest, RcloneCopiesChecksAndMovesThroughTheRelay) {
  startServer();
  startMainAgent();
  auto obscured = runTool("rclone obscure '" + std::string(kPassword) + "'");
  ASSERT_EQ(obscured.exitCode, 0);
  std::string pass = obscured.output.substr(0, obscured.output.find('\n'));
  auto remote = [&](const std::string& path) {
    return "\":webdav,url='" + relayed("/") + "',vendor=other,user=" + kUser + ",pass=" + pass +
           ":" + path + "\"";
  };
  std::string rclone = "rclone --config /dev/null --low-level-retries 1 --retries 1 --ca-cert '" +
                       (base_ / "ca.pem").string() + "' ";
  auto local = base_ / "local";
  std::filesystem::create_directories(local / "deep");
  for (int i = 0; i < 8; ++i) {
    std::ofstream(local / ("f" + std::to_string(i) + ".bin"))
        << std::string(100000 * i + 1, static_cast<char>('a' + i));
  }
  std::ofstream(local / "deep" / "big.bin") << std::string(8 << 20, 'z');
  std::ofstream(local / "имя с пробелом.txt") << "unicode";

  auto copy = runTool(rclone + "copy '" + local.string() + "' " + remote("set"));
  ASSERT_EQ(copy.exitCode, 0) << copy.output;
  auto check = runTool(rclone + "check '" + local.string() + "' " + remote("set"));
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_EQ(readRoot("set/имя с пробелом.txt"), "unicode");
  auto move = runTool(rclone + "moveto " + remote("set/f3.bin") + " " + remote("set/deep/f3.bin"));
  EXPECT_EQ(move.exitCode, 0) << move.output;
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(root_) / "set/deep/f3.bin"));
  auto back = runTool(rclone + "copy " + remote("set") + " '" + (base_ / "back").string() + "'");
  EXPECT_EQ(back.exitCode, 0) << back.output;
  EXPECT_EQ(readFile(base_ / "back/deep/big.bin"), readFile(local / "deep" / "big.bin"));
  EXPECT_EQ(readFile(base_ / "back/deep/f3.bin"), readFile(local / "f3.bin"));
}

TEST_F(RelayAgentTest, FiftyConcurrentRequestsInterleaveAndAllFinish) {
  constexpr int kRequests = 50;
  for (int i = 0; i < kRequests; ++i) {
    writeFile("f" + std::to_string(i) + ".bin",
              std::string(512 * 1024, static_cast<char>('a' + i % 26)));
  }
  startServer();
  startMainAgent();
  platform::http::HttpClient client({test_support::testCa().certificatePem()});
  std::vector<ui::Future<platform::http::HttpResponse>> replies;
  for (int i = 0; i < kRequests; ++i) {
    replies.push_back(
        ui::start(client.send({"GET",
                               relayed("/f" + std::to_string(i) + ".bin"),
                               {{"Authorization", webdav::testing::basicAuth(kUser, kPassword)}},
                               {}})));
  }
  ASSERT_TRUE(loop_.runUntil(
      [&] {
        return std::all_of(replies.begin(), replies.end(),
                           [](auto& reply) { return reply.isCompleted(); });
      },
      60s));
  for (int i = 0; i < kRequests; ++i) {
    auto reply = replies[i].await_resume();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, std::string(512 * 1024, static_cast<char>('a' + i % 26))) << i;
  }
  // Body pieces of different requests alternate on the socket.
  std::uint32_t switches = 0, last = 0;
  for (const auto& seen : relay_.framesFromAgents()) {
    if (seen.type != 5) continue;
    switches += seen.id != last;
    last = seen.id;
  }
  EXPECT_GT(switches, static_cast<std::uint32_t>(kRequests));
}

// The relay's own head is checked against a recording local server.
class RelayAgentHeadersTest : public RelayAgentTest {
 protected:
  RelayAgentHeadersTest() : local_(std::nullopt) {
    local_.setHandler([](const test_support::ReceivedRequest&) {
      return test_support::CannedReply{
          207, {{"X-Two", "a"}, {"X-Two", "b"}, {"Keep-Alive", "timeout=5"}}, "done"};
    });
  }

  void relayHead(std::uint32_t id, const std::string& headJson, const std::string& body) {
    relay_.sendToAgents(encodeRelayFrame(RelayFrameType::requestHead, id, headJson));
    if (!body.empty()) relay_.sendToAgents(encodeRelayFrame(RelayFrameType::requestBody, id, body));
    relay_.sendToAgents(encodeRelayFrame(RelayFrameType::requestEnd, id));
  }

  std::vector<test_support::FrameFromAgent> framesFor(std::uint32_t id) {
    std::vector<test_support::FrameFromAgent> out;
    for (auto& seen : relay_.framesFromAgents()) {
      if (seen.id == id) out.push_back(seen);
    }
    return out;
  }

  bool answered(std::uint32_t id) {
    return loop_.runUntil([&] {
      auto frames = framesFor(id);
      return !frames.empty() && (frames.back().type == 6 || frames.back().type == 7);
    });
  }

  test_support::LoopbackHttpServer local_;
};

TEST_F(RelayAgentHeadersTest, HopByHopHeadersAreDroppedAndTheBodyGoesWithItsRealLength) {
  auto& agent = startAgent(configFor(local_.port()));
  ASSERT_TRUE(loop_.runUntil([&] { return agent.hasSocket(); }));
  relayHead(41, R"({"method":"PUT","path":"/a%20b?x=1","prefix":"/fs/anna/d7/","headers":{
      "Host":"relay.example","Content-Length":"999","Transfer-Encoding":"chunked",
      "Connection":"keep-alive, X-Secret","X-Secret":"1","TE":"trailers","Upgrade":"h2c",
      "Expect":"100-continue","Keep-Alive":"300","Proxy-Authorization":"Basic eA==",
      "X-Skelvan-Readonly":"1","X-Skelvan-Base":"..","Authorization":"Basic cmVsYXk=",
      "X-Fs-Devices":"2","Bad Name":"x","X-Bad-Value":"a\r\nInjected: 1"}})",
            "hello");
  ASSERT_TRUE(answered(41));
  auto requests = local_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& got = requests[0];
  EXPECT_EQ(got.method, "PUT");
  EXPECT_EQ(got.target, "/a%20b?x=1");
  EXPECT_EQ(got.body, "hello");
  EXPECT_EQ(got.header("Content-Length"), "5");
  EXPECT_EQ(got.header("Host"), "127.0.0.1:" + std::to_string(local_.port()));
  for (const char* name :
       {"Transfer-Encoding", "X-Secret", "TE", "Upgrade", "Expect", "Keep-Alive",
        "Proxy-Authorization", "X-Skelvan-Readonly", "X-Skelvan-Base", "Injected", "X-Bad-Value"}) {
    EXPECT_FALSE(got.header(name)) << name;
  }
  EXPECT_EQ(got.header("Authorization"), "Basic cmVsYXk=");
  EXPECT_EQ(got.header("X-Fs-Devices"), "2");
  EXPECT_EQ(got.header("X-Forwarded-Prefix"), "/fs/anna/d7/");
  EXPECT_EQ(got.header("X-Skelvan-Slot-Addr"), "anna/d7");

  auto frames = framesFor(41);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].type, 4);
  EXPECT_THAT(frames[0].payload, ::testing::HasSubstr(R"("status":207)"));
  EXPECT_THAT(frames[0].payload, ::testing::HasSubstr(R"("X-Two":"a,b")"));
  EXPECT_EQ(frames[1].type, 5);
  EXPECT_EQ(frames[1].size, 4u);
  EXPECT_EQ(frames[2].type, 6);
}

TEST_F(RelayAgentHeadersTest, AShareAgentSendsItsOwnCredentialsAndRestrictions) {
  auto config = configFor(local_.port());
  config.deviceId = "folder";
  config.share = true;
  config.authUser = "skelvan";
  config.authPass = "secret";
  config.baseSubpath = "Photos/2024 trip";
  config.readOnly = true;
  auto& agent = startAgent(std::move(config));
  ASSERT_TRUE(loop_.runUntil([&] { return agent.hasSocket(); }));
  EXPECT_EQ(relay_.agentConnections()[0]["share"], "1");
  relayHead(5, R"({"headers":{"Authorization":"Basic cmVsYXk=","X-Skelvan-Readonly":"0"}})", "");
  ASSERT_TRUE(answered(5));
  auto got = local_.requests().at(0);
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.target, "/");
  EXPECT_EQ(got.header("Authorization"), "Basic c2tlbHZhbjpzZWNyZXQ=");
  EXPECT_EQ(got.header("X-Skelvan-Share"), "1");
  EXPECT_EQ(got.header("X-Skelvan-Readonly"), "1");
  EXPECT_EQ(got.header("X-Skelvan-Base"), "Photos%2F2024%20trip");
}

TEST_F(RelayAgentHeadersTest, BadRequestsEndWithAFailureFrameAndTheAgentKeepsServing) {
  auto& agent = startAgent(configFor(local_.port()));
  ASSERT_TRUE(loop_.runUntil([&] { return agent.hasSocket(); }));
  struct Case {
    std::uint32_t id;
    const char* head;
  };
  const Case cases[] = {
      {1, R"({"path":"@evil.example/x"})"},
      {2, R"({"path":"/a b"})"},
      {3, R"({"path":"/x\r\nHost: evil"})"},
      {4, R"({"method":"G ET"})"},
  };
  for (const auto& c : cases) {
    relayHead(c.id, c.head, "");
    ASSERT_TRUE(answered(c.id)) << c.head;
    EXPECT_EQ(framesFor(c.id).back().type, 7) << c.head;
  }
  EXPECT_TRUE(local_.requests().empty());
  relayHead(9, R"({"path":"/ok"})", "");
  ASSERT_TRUE(answered(9));
  EXPECT_EQ(framesFor(9).back().type, 6);
}

TEST_F(RelayAgentHeadersTest, MalformedFramesOverTheSocketLeaveTheAgentServing) {
  auto& agent = startAgent(configFor(local_.port()));
  ASSERT_TRUE(loop_.runUntil([&] { return agent.hasSocket(); }));
  relay_.sendToAgents(std::string("\x01\x00\x00\x00", 4));
  relay_.sendToAgents(encodeRelayFrame(RelayFrameType::requestHead, 70, "{}"), false);
  relay_.sendToAgents(encodeRelayFrame(RelayFrameType::requestBody, 71, "orphan"));
  relay_.sendToAgents(encodeRelayFrame(RelayFrameType::requestEnd, 72));
  relay_.sendToAgents(encodeRelayFrame(RelayFrameType::requestHead, 73, "{not json"));
  relay_.sendToAgents(std::string("\x08\x00\x00\x00\x01x", 6));
  // More heads without an end than the agent keeps: the oldest end with a failure frame.
  for (std::uint32_t id = 1000; id < 1300; ++id) {
    relay_.sendToAgents(encodeRelayFrame(RelayFrameType::requestHead, id, R"({"path":"/"})"));
  }
  relayHead(9, R"({"path":"/ok"})", "");
  ASSERT_TRUE(answered(9));
  EXPECT_EQ(framesFor(9).back().type, 6);
  for (std::uint32_t id : {70u, 71u, 72u, 73u}) EXPECT_TRUE(framesFor(id).empty()) << id;
  int failed = 0;
  for (std::uint32_t id = 1000; id < 1300; ++id) {
    auto frames = framesFor(id);
    failed += !frames.empty() && frames.back().type == 7;
  }
  EXPECT_EQ(failed, 300 - 256 + 1);
  EXPECT_EQ(local_.requests().size(), 1u);
  EXPECT_TRUE(agent.hasSocket());
}

TEST_F(RelayAgentTest, ReconnectsAfterTheRelayDropsItWithTheBackOffDelays) {
  startServer();
  auto& agent = startMainAgent();
  auto attemptsAre = [&](int n) {
    return loop_.runUntil([&] { return relay_.agentAttempts() == n && !agent.attemptUnderWay(); });
  };
  ASSERT_TRUE(attemptsAre(1));
  relay_.refuseAgents(true);
  loop_.pump(40s);
  relay_.dropAgents();
  ASSERT_TRUE(loop_.runUntil([&] { return !agent.hasSocket(); }));
  // The connection lasted 40 s: the first retry comes after 1 s; refused ones double.
  int attempts = 1;
  for (int delaySeconds : {1, 2, 4, 8, 16, 30, 30}) {
    loop_.pump(std::chrono::seconds(delaySeconds) - 1ms);
    loop_.runUntil([] { return false; }, 50ms);
    EXPECT_EQ(relay_.agentAttempts(), attempts) << "before " << delaySeconds << " s";
    loop_.pump(1ms);
    ASSERT_TRUE(attemptsAre(++attempts)) << "after " << delaySeconds << " s";
  }
  relay_.refuseAgents(false);
  loop_.pump(30s);
  ASSERT_TRUE(loop_.runUntil([&] { return agent.hasSocket(); }));
  auto got = runTool(curl("-X PROPFIND -H 'Depth: 0' " + relayed("/")));
  EXPECT_EQ(got.exitCode, 0) << got.output;
}

TEST_F(RelayAgentTest, WakeNoticesGoToEveryRelayAndReachTheOtherDevices) {
  startServer();
  auto& sender = startMainAgent();
  auto other = configFor(server_->boundPort());
  other.deviceId = "d8";
  int woken = 0;
  other.onWake = [&] { ++woken; };
  auto& receiver = startAgent(std::move(other));
  ASSERT_TRUE(loop_.runUntil([&] { return receiver.hasSocket(); }));

  sender.notifyIndexChanged();
  ASSERT_TRUE(loop_.runUntil([&] { return woken == 1; }));
  auto posts = relay_.wakePosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0], "/fs-wake/anna?from=d7");
  loop_.pump(12s);
  EXPECT_TRUE(loop_.runUntil([&] { return woken == 2; }));
  EXPECT_EQ(relay_.wakePosts().size(), 2u);
}

TEST_F(RelayAgentTest, AddressabilityProbeAndRelayHealth) {
  startServer();
  auto& agent = startMainAgent();
  EXPECT_EQ(finish(agent.probeAddressable()), std::optional<bool>(true));
  relay_.answerDirectly("syncindex", 502);
  EXPECT_EQ(finish(agent.probeAddressable()), std::optional<bool>(false));

  RelayTransport transport{test_support::testCa().certificatePem()};
  auto reachable = finish(RemoteAccessAgent::pingRelayHealth(relay_.address(), transport));
  EXPECT_LT(reachable, kRelayUnreachableMs);
  relay_.setHealthStatus(404);
  EXPECT_LT(finish(RemoteAccessAgent::pingRelayHealth(relay_.address(), transport)),
            kRelayUnreachableMs);
  relay_.setHealthStatus(503);
  EXPECT_EQ(finish(RemoteAccessAgent::pingRelayHealth(relay_.address(), transport)),
            kRelayUnreachableMs);
  auto nobody = "127.0.0.1:" + std::to_string(test_support::refusingLoopbackPort());
  EXPECT_EQ(finish(RemoteAccessAgent::pingRelayHealth(nobody, transport)), kRelayUnreachableMs);
}

TEST(RelayAgentRulesTest, RelayOrder) {
  using List = std::vector<std::string>;
  EXPECT_EQ(RemoteAccessAgent::orderedRelays({"A", "B"}, std::string("B")), List{"B"});
  EXPECT_EQ(RemoteAccessAgent::orderedRelays({"A", " ", "B", "A"}, std::string("C")),
            (List{"A", "B"}));
  EXPECT_EQ(RemoteAccessAgent::orderedRelays({"A", "B"}, std::nullopt), (List{"A", "B"}));
  auto fallback = RemoteAccessAgent::orderedRelays({}, std::nullopt);
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0].find(':'), std::string::npos);
}

TEST(RelayAgentRulesTest, StaleAndDead) {
  ui::TimePoint t0{};
  auto at = [&](auto d) { return t0 + std::chrono::duration_cast<ui::Duration>(d); };
  EXPECT_FALSE(RemoteAccessAgent::isStaleFor(true, t0, at(240s)));
  EXPECT_TRUE(RemoteAccessAgent::isStaleFor(true, t0, at(241s)));
  EXPECT_FALSE(RemoteAccessAgent::isStaleFor(false, t0, at(900s)));
  EXPECT_FALSE(RemoteAccessAgent::isStaleFor(true, std::nullopt, at(900s)));

  // attempt start, socket, now, reconnect pending, running
  EXPECT_FALSE(RemoteAccessAgent::isDeadFor(std::nullopt, true, at(0s), false, true));
  EXPECT_FALSE(RemoteAccessAgent::isDeadFor(std::nullopt, false, at(0s), true, true));
  EXPECT_FALSE(RemoteAccessAgent::isDeadFor(t0, false, at(60s), false, true));
  EXPECT_TRUE(RemoteAccessAgent::isDeadFor(t0, false, at(61s), false, true));
  EXPECT_TRUE(RemoteAccessAgent::isDeadFor(std::nullopt, false, at(0s), false, true));
  EXPECT_FALSE(RemoteAccessAgent::isDeadFor(std::nullopt, false, at(0s), false, false));
}

}  // namespace
}  // namespace app
