// The stored records of the own servers, their secret-store home, and the lists of the client
// side, over the real settings file.
#include "app/features/myserver/self_server_params.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/storage/repository_fixture.h"
#include "app/features/myserver/self_server_repository.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::Pair;
namespace keys = selfserverkeys;

class SelfServerParamsTest : public testing::RepositoryFixture {
 protected:
  SelfServerRepository ssRepo{repo()};

  void storeRecord(const char* key, std::string text) { secrets_.entries[key] = std::move(text); }
  SelfServerParams loadProxy() { return finish(ssRepo.load()); }
  SelfServerWgParams loadWg() { return finish(ssRepo.loadWg()); }
};

TEST_F(SelfServerParamsTest, ProxyRecordReadsLeniently) {
  storeRecord(keys::kParams, R"({"uuid":"u-1","port":8443.9})");
  SelfServerParams read = loadProxy();
  EXPECT_EQ(read.uuid, "u-1");
  EXPECT_EQ(read.port, 8443);
  EXPECT_EQ(read.decoy, kDefaultDecoy);
  EXPECT_TRUE(read.allowLan);

  for (const char* broken : {R"({"uuid":"u-1","allowLan":"yes"})", "not json", "[1,2]"}) {
    SCOPED_TRACE(broken);
    storeRecord(keys::kParams, broken);
    EXPECT_EQ(loadProxy(), SelfServerParams{});
  }
}

TEST_F(SelfServerParamsTest, WireGuardRecordKeepsItsDevicesWhenOneFieldIsMistyped) {
  storeRecord(keys::kWgParams,
              R"({"privateKey":"spk","publicKey":"spub","port":"51820","mtu":1380,)"
              R"("allowLan":"no","peers":[7,{"name":"phone"},)"
              R"({"name":"laptop","publicKey":"lp","privateKey":"lk","address":"10.66.0.3",)"
              R"("presharedKey":"psk","fullTunnel":"yes"}]})");
  SelfServerWgParams read = loadWg();
  EXPECT_EQ(read.privateKey, "spk");
  EXPECT_EQ(read.publicKey, "spub");
  EXPECT_EQ(read.port, 51820) << "a mistyped field takes its default";
  EXPECT_EQ(read.mtu, 1380);
  EXPECT_TRUE(read.allowLan);
  EXPECT_THAT(read.peers, ElementsAre(WgPeer{.name = "phone"}, WgPeer{.name = "laptop",
                                                                      .publicKey = "lp",
                                                                      .privateKey = "lk",
                                                                      .address = "10.66.0.3",
                                                                      .presharedKey = "psk"}));

  storeRecord(keys::kWgParams, "{broken");
  EXPECT_EQ(loadWg(), SelfServerWgParams{});
}

TEST_F(SelfServerParamsTest, RecordsLiveInTheSecretStoreAndMoveThereFromTheSettings) {
  SelfServerParams params{.uuid = "u", .privateKey = "k", .publicKey = "p", .port = 8443};
  finish(ssRepo.save(params));
  EXPECT_FALSE(store().containsKey(keys::kParams));
  EXPECT_EQ(secrets_.entries[keys::kParams],
            R"({"uuid":"u","privateKey":"k","publicKey":"p","shortId":"","port":8443,)"
            R"("decoy":"www.microsoft.com","name":"","allowLan":true,"lanSubnet":""})");
  EXPECT_EQ(loadProxy(), params);

  SelfServerWgParams wg{.privateKey = "a", .publicKey = "b", .peers = {WgPeer{.name = "x"}}};
  finish(store().setString(keys::kWgParams, wg.encode()));
  EXPECT_EQ(loadWg(), wg);
  EXPECT_FALSE(store().containsKey(keys::kWgParams)) << "an older version's record moves";
  EXPECT_EQ(secrets_.entries[keys::kWgParams],
            R"({"privateKey":"a","publicKey":"b","subnet":"10.66.0.0/24","port":51820,)"
            R"("mtu":1420,"name":"","allowLan":true,"lanSubnet":"",)"
            R"("peers":[{"name":"x","publicKey":"","privateKey":"","address":"",)"
            R"("presharedKey":"","fullTunnel":false}]})");
}

TEST_F(SelfServerParamsTest, WireGuardAddressesComeFromTheSubnet) {
  auto peersAt = [](std::vector<std::string> addresses) {
    std::vector<WgPeer> peers;
    for (auto& a : addresses) peers.push_back({.address = a});
    return peers;
  };
  struct Case {
    std::string subnet;
    std::vector<WgPeer> peers;
    std::string next;
    std::string serverCidr;
  } cases[] = {
      {"10.66.0.0/24", peersAt({"10.66.0.2", "10.66.0.4"}), "10.66.0.3", "10.66.0.1/24"},
      {"192.168.7.0/24", {}, "192.168.7.2", "192.168.7.1/24"},
      {"10.66.0.0/16", {}, "10.66.0.2", "10.66.0.1/24"},
      {"fd00::/64", {}, "10.66.0.2", "10.66.0.1/24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subnet);
    SelfServerWgParams params{.subnet = c.subnet, .peers = c.peers};
    EXPECT_EQ(params.nextPeerAddress(), c.next);
    EXPECT_EQ(params.serverAddressCidr(), c.serverCidr);
  }
  std::vector<std::string> all;
  for (int i = 2; i <= 254; ++i) all.push_back("10.66.0." + std::to_string(i));
  EXPECT_EQ((SelfServerWgParams{.peers = peersAt(all)}).nextPeerAddress(), "");
}

TEST_F(SelfServerParamsTest, GeneratorsGiveTheirFormsAndDiffer) {
  EXPECT_THAT(generateShortId(), MatchesRegex("[0-9a-f]{16}"));
  EXPECT_THAT(generateWgPresharedKey(), MatchesRegex("[A-Za-z0-9+/]{43}="));
  EXPECT_NE(generateShortId(), generateShortId());
  EXPECT_NE(generateWgPresharedKey(), generateWgPresharedKey());
}

TEST_F(SelfServerParamsTest, IdValueListsKeepFirstPlacesAndLastValues) {
  finish(store().setStringList(keys::kLanSubnets, {"a=1", "=x", "b", "a=2"}));
  EXPECT_THAT(ssRepo.lanSubnets(), ElementsAre(Pair("a", "2")));
  finish(ssRepo.setLanSubnet("c", "3"));
  EXPECT_EQ(store().getStringList(keys::kLanSubnets), (std::vector<std::string>{"a=2", "c=3"}));
  finish(ssRepo.setLanSubnet("a", ""));
  EXPECT_EQ(store().getStringList(keys::kLanSubnets), (std::vector<std::string>{"c=3"}));
}

TEST_F(SelfServerParamsTest, OwnServerListsAndUnmarkingForgetsEverythingOfTheId) {
  finish(ssRepo.markMyServer("a"));
  finish(ssRepo.markMyServer("a"));
  finish(ssRepo.markMyServer("b"));
  EXPECT_THAT(ssRepo.myServerIds(), ElementsAre("a", "b"));

  finish(store().setStringList(keys::kInternetRouteIds, {"b", "a", "b"}));
  finish(ssRepo.setInternetRouteEnabled("z", false));
  EXPECT_THAT(ssRepo.internetRouteServerIds(), ElementsAre("b", "a"));

  finish(ssRepo.setLanSubnet("a", "192.168.1.0/24"));
  finish(ssRepo.setLanProbe("a", "192.168.1.10:22"));
  finish(ssRepo.setHomeRouteServerId("a"));
  finish(ssRepo.unmarkMyServer("a"));
  EXPECT_THAT(ssRepo.myServerIds(), ElementsAre("b"));
  EXPECT_TRUE(ssRepo.lanSubnets().empty());
  EXPECT_TRUE(ssRepo.lanProbes().empty());
  EXPECT_EQ(ssRepo.homeRouteServerId(), std::nullopt);
  EXPECT_THAT(ssRepo.internetRouteServerIds(), ElementsAre("b"));

  finish(ssRepo.setExternalHost(""));
  EXPECT_FALSE(store().containsKey(keys::kExternalHost));
}

}  // namespace
}  // namespace app
