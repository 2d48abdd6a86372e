// The own server controllers against the real daemon, as root in private mount and network
// namespaces with the engine stand-ins: the configurations they hand over, the share link and
// the device files they give out, and the devices the daemon's WireGuard server admits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/value.hpp>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/core/models/server_config_parser.h"
#include "app/core/models/wireguard_conf_parser.h"
#include "app/features/myserver/my_server_fixture.h"
#include "harness_link.h"
#include "helper_harness.h"
#include "platform/json/json_parse.h"
#include "runner/daemon_methods.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Reads one key path per line; blank lines and lines that start with '#' are skipped. A file that
// cannot be opened gives an empty set, which expectKnownKeys treats as a failure.
std::set<std::string> knownKeys(const std::string& file) {
  std::ifstream in(file);
  std::set<std::string> keys;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') keys.insert(line);
  }
  return keys;
}

// Walks the value depth first and appends the path of each object member, parents before children.
// Names are joined with "." and an array adds "[]" without an index, so its elements share one
// spelling: {"endpoints":[{"peers":[{"public_key":"x"}]}]} gives "endpoints", "endpoints[].peers"
// and "endpoints[].peers[].public_key". Scalars add nothing, and repeated elements repeat their
// paths in `out`.
void keyPaths(const boost::json::value& value, const std::string& path,
              std::vector<std::string>& out) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.get_object()) {
      const std::string child = path.empty() ? std::string(key) : path + "." + std::string(key);
      out.push_back(child);
      keyPaths(member, child, out);
    }
  } else if (value.is_array()) {
    for (const auto& item : value.get_array()) keyPaths(item, path + "[]", out);
  }
}

// The check is EXPECT because gtest's ASSERT macros need a function that returns void; after a
// parse error the caller still goes on with the returned value.
boost::json::value parsed(const std::string& text) {
  boost::json::error_code error;
  auto json = platform::parseJson(text, error);
  EXPECT_FALSE(error) << text;
  return json;
}

// Every option key of the configuration is one the engine's documentation names.
void expectKnownKeys(const std::string& config, const std::string& keyFile) {
  const auto known = knownKeys(keyFile);
  ASSERT_FALSE(known.empty()) << keyFile;
  std::vector<std::string> paths;
  keyPaths(parsed(config), "", paths);
  // Without this check a configuration with no keys would pass, as the loop below would run zero
  // times.
  ASSERT_FALSE(paths.empty());
  for (const auto& path : paths) EXPECT_TRUE(known.contains(path)) << path;
}

// Joins the fixture's mocked platform channel to a running daemon: what the controllers call on
// the channel is sent over the link, and the tests then compare the controllers' state with the
// files the daemon wrote.
class OwnServersDaemonTest : public testing::MyServerFixture {
 protected:
  void SetUp() override {
    // Root, private mount and network namespaces, or a skip that says why not.
    if (!privateNetworkError().empty()) GTEST_SKIP() << privateNetworkError();
    installServerModeTools();
    daemon_.emplace(DaemonMode::System);
    daemon_->start({{"STANDIN_FRESH_KEYS", "1"}});
    link_.emplace(daemon_->socketPath());
    for (const char* method :
         {"selfServerGenKeys", "startSelfServer", "stopSelfServer", "selfServerStatus",
          "selfServerWgGenKeys", "startSelfServerWg", "stopSelfServerWg", "selfServerWgStatus"}) {
      // WillRepeatedly also accepts zero calls, so a test may use just one of the two servers.
      EXPECT_CALL(platform_.method(testing::kVpnChannel, method), Call)
          .WillRepeatedly([this, method](const ui::Value& args) {
            DaemonAnswer answer = runDaemonCall(*link_, readDaemonCall(method, args));
            // An answer with an error code becomes an exception, so the controllers meet a daemon
            // failure as a failed channel call and not as a value.
            if (!answer.code.empty()) throw ui::PlatformException(answer.code, answer.message);
            return answer.value;
          });
    }
  }

  std::string daemonConfig(const char* name) { return daemon_->dataFile(name); }

  // Reads the file anew on each call and keeps the order of its peers. An empty result means the
  // peers array is there and empty; if the endpoint or the array is missing, the JSON access
  // throws.
  std::vector<std::string> daemonPeerKeys() {
    std::vector<std::string> keys;
    const auto json = parsed(daemonConfig("self-server-wg.json"));
    for (const auto& peer : json.at("endpoints").at(0).at("peers").as_array()) {
      keys.emplace_back(peer.at("public_key").as_string());
    }
    return keys;
  }

  // Both are optional because SetUp may skip before it builds them. The link is declared last, so
  // it is destroyed before the daemon it talks to.
  std::optional<HelperDaemon> daemon_;
  std::optional<HarnessLink> link_;
};

TEST_F(OwnServersDaemonTest, ProxyServerConfigurationIsXraysAndItsLinkReadsBack) {
  run(proxy().start());
  ASSERT_EQ(proxyState().run, SelfServerRunState::running) << static_cast<int>(*proxyState().error);
  EXPECT_EQ(run(channel_->selfServerStatus()), "running");

  const std::string config = daemonConfig("self-server.json");
  // A fatal check inside the helper ends only the helper; the test goes on to the comparisons
  // below.
  expectKnownKeys(config, OWN_SERVERS_KEYS "/xray_server_keys.txt");

  const auto json = parsed(config);
  const auto& inbound = json.at("inbounds").at(0);
  const auto& client = inbound.at("settings").at("clients").at(0);
  const auto& reality = inbound.at("streamSettings").at("realitySettings");
  const auto link = proxy().currentLink();
  ASSERT_TRUE(link);
  // The link goes through the app's own parser, so the checks compare single fields with the
  // daemon's file and do not depend on how the link is spelled.
  const Server server = parseServerConfig(*link);
  const auto* vless = server.as<VlessServer>();
  ASSERT_NE(vless, nullptr);
  EXPECT_EQ(vless->address, proxyState().externalHost);
  EXPECT_EQ(vless->port, inbound.at("port").as_int64());
  EXPECT_EQ(vless->uuid, client.at("id").as_string());
  EXPECT_EQ(vless->flow, client.at("flow").as_string());
  EXPECT_EQ(vless->sni, reality.at("serverNames").at(0).as_string());
  EXPECT_EQ(vless->shortId, reality.at("shortIds").at(0).as_string());
  // The daemon's key pair: the server holds the private half, the link the public one.
  EXPECT_EQ(reality.at("privateKey").as_string(), "yPpjeo3I7e1tK7RkTUeDWpeOeEjm8s0A7F8ml1qD4Ti");
  EXPECT_EQ(vless->publicKey, "1rBBV0fVkFv9sSWxq6dY2h3F7k2r9Wm4rRz3bKcQm0o");

  run(proxy().stop());
  EXPECT_EQ(run(channel_->selfServerStatus()), "stopped");
}

TEST_F(OwnServersDaemonTest, WireGuardDevicesChangeTheDaemonsPeersAndTheirFilesAreWireGuards) {
  run(wg().start());
  ASSERT_EQ(wgState().run, SelfServerRunState::running);
  expectKnownKeys(daemonConfig("self-server-wg.json"),
                  OWN_SERVERS_KEYS "/singbox_wg_server_keys.txt");
  EXPECT_TRUE(daemonPeerKeys().empty());

  const auto phone = run(wg().addPeer("phone"));
  const auto laptop = run(wg().addPeer("laptop"));
  ASSERT_TRUE(phone && laptop);
  EXPECT_NE(phone->publicKey, laptop->publicKey);
  // ElementsAre also checks the order: the second device must come after the first, not replace
  // it.
  EXPECT_THAT(daemonPeerKeys(), ::testing::ElementsAre(phone->publicKey, laptop->publicKey));
  EXPECT_EQ(run(channel_->selfServerWgStatus()), "running");
  run(wg().removePeer(phone->publicKey));
  EXPECT_THAT(daemonPeerKeys(), ::testing::ElementsAre(laptop->publicKey));

  const auto conf = wg().peerConf(*laptop);
  ASSERT_TRUE(conf);
  // wg-quick takes the interface name from the file name, so "skwg0.conf" stands for the interface
  // skwg0 used below.
  const fs::path file = dir() / "skwg0.conf";
  // The unnamed stream closes at the end of the statement, so the text is on disk before wg-quick
  // reads it.
  std::ofstream(file) << *conf;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  std::string stripped;
  // strip prints the configuration without the keys that only wg-quick knows, such as Address. `wg
  // setconf` below rejects those keys, so it gets this output and not the device's file.
  ASSERT_EQ(runProgram({"/usr/bin/wg-quick", "strip", file.string()}, &stripped), 0) << stripped;
  EXPECT_NE(stripped.find("PrivateKey = " + laptop->privateKey), std::string::npos);
  EXPECT_EQ(stripped.find("Address"), std::string::npos) << "wg-quick's own lines are gone";

  const WireGuardServer read = parseWireGuardConf(*conf);
  EXPECT_EQ(read.privateKey, laptop->privateKey);
  EXPECT_EQ(read.peerPublicKey, wgState().params.publicKey);
  EXPECT_EQ(read.preSharedKey, laptop->presharedKey);
  EXPECT_EQ(read.address, wgState().externalHost);
  EXPECT_EQ(read.port, 51820);

  // A WireGuard interface in user space (the kernel here may have none); it ends with its link.
  std::string output;
  // wireguard-go creates the interface and goes into the background, so the call returns while the
  // interface stays up.
  ASSERT_EQ(runProgram({"/usr/bin/wireguard-go", "skwg0"}, &output), 0) << output;
  const fs::path strippedFile = dir() / "stripped.conf";
  std::ofstream(strippedFile) << stripped;
  // From here the checks are non-fatal, so the interface is deleted at the end even when one of
  // them fails.
  EXPECT_EQ(runProgram({"/usr/bin/wg", "setconf", "skwg0", strippedFile.string()}, &output), 0)
      << output;
  EXPECT_EQ(runProgram({"/usr/bin/wg", "show", "skwg0", "peers"}, &output), 0);
  // wg prints one key per line, so equality with a single key and its newline also shows that the
  // device has no other peer.
  EXPECT_EQ(output, wgState().params.publicKey + "\n");
  EXPECT_EQ(runProgram({"/usr/sbin/ip", "link", "del", "skwg0"}, &output), 0) << output;
}

}  // namespace
}  // namespace app
