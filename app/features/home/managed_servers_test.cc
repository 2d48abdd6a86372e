/*
 * Runs the real mirroring against the fixture's loopback service and checks what ends up in the
 * stored settings, not what the providers hold. A test prepares the repositories, sets the JSON
 * the service will answer with, and calls sync, which runs the whole upkeep to its end. The
 * container is made on first use, so stored state is prepared before it, and tests that loop over
 * cases drop the container between them. The last test measures latency against the fake network
 * instead.
 */
#include "app/features/home/managed_servers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/core/models/server_config_parser.h"
#include "app/features/home/home_upkeep_fixture.h"
#include "app/features/providers/routing_providers.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The name after # does not reach the results, as mirrored servers take the record's name.
std::string vless(const std::string& host, int port = 443) {
  return "vless://b831381d-6324-4d53-ad4f-8cda48b30811@" + host + ":" + std::to_string(port) +
         "?encryption=none#link";
}
const std::string kTrojan = "trojan://secret@de.example.net:443?security=tls#t";
// A kind that the mirror takes out of the list instead of storing.
const std::string kHysteria = "hysteria2://secret@hy.example.net:443?sni=hy.example.net#h";

// One service record; `extra` adds JSON members.
std::string record(int id, const std::string& kind, const std::string& config,
                   const std::string& extra = "") {
  // The parts are pasted into the JSON without escaping, so a configuration given here must hold
  // no quotes or line breaks.
  return R"({"id": )" + std::to_string(id) + R"(, "name": "Node )" + std::to_string(id) +
         R"(", "kind": ")" + kind + R"(", "config": ")" + config + "\"" +
         (extra.empty() ? "" : ", " + extra) + "}";
}
std::string list(const std::vector<std::string>& records) {
  std::string out = "[";
  // The opening bracket alone has size 1, so the comma appears from the second record on.
  for (const auto& r : records) out += (out.size() > 1 ? "," : "") + r;
  return out + "]";
}

Server managedServer(const std::string& id, const std::string& link) {
  // Dropping the eight characters of "managed-" turns "managed-5" into "Node 5", the name record()
  // gives to id 5. A stored server then equals the one mirrored from a record with the same link.
  return parseServerConfig(link, "Node").copyWith(id, "Node " + id.substr(8));
}

class ManagedServersTest : public testing::HomeUpkeepFixture {
 protected:
  void serviceLists(const std::string& json) {
    service_.setJsonReply("GET", "/app/servers", 200, json);
  }
  void sync() { run(syncManagedServers(ops())); }
  // Reads the repository, so a change that reached only a provider's state would not be found
  // here.
  std::optional<Server> stored(const std::string& id) {
    for (const auto& server : serverRepo_->getAll()) {
      if (server.id() == id) return server;
    }
    return std::nullopt;
  }
  std::optional<std::string> groupOf(const std::string& id) {
    for (const auto& [server, group] : repo().getServerGroups()) {
      if (server == id) return group;
    }
    // No entry at all, which is different from an entry with an empty group.
    return std::nullopt;
  }
  std::vector<std::string> provisionRequests() {
    std::vector<std::string> found;
    for (const auto& r : requests("POST")) {
      if (r.target.find("/provision") != std::string::npos) found.push_back(r.target);
    }
    return found;
  }
};

TEST_F(ManagedServersTest, MirrorAddsUpdatesAndRemovesOnlyTheServicesServers) {
  // The starting state holds the user's own "nl", four mirrored servers and a device profile whose
  // id lacks the managed prefix.
  addServers({testing::nlServer(), managedServer("managed-1", vless("one.example.net")),
              managedServer("managed-3", vless("three.example.net")),
              managedServer("managed-5", vless("five.example.net")),
              managedServer("managed-6", vless("six.example.net")),
              parseServerConfig("[Interface]\nPrivateKey = k\n[Peer]\nPublicKey = p\n"
                                "Endpoint = wg.example.net:51820\n",
                                "Amsterdam Server")
                  .copyWith("own-device")});
  // The two lists differ: managed-6 has a server but no entry here, managed-7 an entry but no
  // server.
  for (const char* id : {"managed-1", "managed-3", "managed-5", "managed-7", "own-device"})
    finish(repo().addManagedServerId(id));
  // These marks belong to the one stored server whose record will be missing, to show which of
  // them its removal clears.
  finish(repo().addRuServerId("managed-3"));
  finish(repo().addNonForeignServerId("managed-3"));
  finish(repo().addWhitelistServerId("managed-3"));
  finish(repo().setServerGroup("managed-3", "ru"));
  finish(repo().setDefaultServerId("nl"));

  // Record 1 changes the port, records 2, 4 and 8 are new, and 3 is absent. Record 5 has no text
  // and 10 an unreadable one, so the stored managed-5 stays and no managed-10 appears. Record 6
  // parses to a kind that is not kept. Record 7 lacks the per-device flag, so it is not mirrored
  // and only lends its group to own-device.
  serviceLists(list({
      record(1, "config", vless("one.example.net", 8443), R"("is_foreign": true, "group": "eu")"),
      record(2, "config", kTrojan, R"("is_foreign": true, "group": " de ")"),
      record(4, "config_ru", vless("four.example.ru")),
      record(5, "config", "", R"("is_foreign": true)"),
      record(6, "config", kHysteria, R"("is_foreign": true)"),
      record(7, "wg_provision", "", R"("group": "amsterdam")"),
      record(8, "config", vless("eight.example.net"),
             R"("region": "de", "is_whitelist": true, "is_proxy": true)"),
      record(10, "config", "not a server", R"("is_foreign": true)"),
  }));
  sync();

  EXPECT_THAT(serverIds(), UnorderedElementsAre("nl", "managed-1", "managed-2", "managed-4",
                                                "managed-5", "managed-8", "own-device"));
  EXPECT_EQ(stored("nl"), testing::nlServer());
  EXPECT_EQ(stored("managed-1")->port(), 8443);
  EXPECT_EQ(stored("managed-1")->name(), "Node 1");
  EXPECT_EQ(stored("managed-2")->runtimeType(), "trojan");
  EXPECT_EQ(stored("managed-5")->address(), "five.example.net");

  // managed-7 loses its entry because a skipped record does not count as seen.
  EXPECT_THAT(repo().getManagedServerIds(),
              UnorderedElementsAre("managed-1", "managed-5", "own-device", "managed-2", "managed-4",
                                   "managed-8"));
  EXPECT_THAT(repo().getRuServerIds(), ElementsAre("managed-4"));
  // managed-8 has region "de" and no foreign flag, so it is neither Russian nor foreign.
  EXPECT_THAT(repo().getNonForeignServerIds(), ElementsAre("managed-8"));
  // The gone server's whitelist mark stays; everything else of it goes.
  EXPECT_THAT(repo().getWhitelistServerIds(), ElementsAre("managed-3", "managed-8"));
  EXPECT_THAT(repo().getProxyServerIds(), ElementsAre("managed-8"));
  EXPECT_EQ(groupOf("managed-1"), "eu");
  // The spaces of " de " in the record are gone by the time the group is stored.
  EXPECT_EQ(groupOf("managed-2"), "de");
  EXPECT_EQ(groupOf("managed-3"), std::nullopt);
  EXPECT_EQ(groupOf("own-device"), "amsterdam");
  EXPECT_EQ(repo().getDefaultServerId(), "nl");

  // A second run with the same answer changes nothing.
  const std::string before = store().getString("skelvan.servers.v1").value_or("");
  sync();
  EXPECT_EQ(store().getString("skelvan.servers.v1").value_or(""), before);
}

TEST_F(ManagedServersTest, SelectionStaysValid) {
  struct Case {
    const char* name;
    std::optional<std::string> selection;
    std::vector<std::string> records;
    std::optional<std::string> expected;
  };
  // A group selection needs a listed member: "__group__:eu" survives because record 1 is in group
  // eu, while "__group__:fr" does not. An automatic selection survives even an empty answer, as it
  // names no server.
  const std::vector<Case> cases = {
      {"first foreign server with nothing selected",
       std::nullopt,
       {record(1, "config", vless("a.example.net"), R"("is_foreign": true)")},
       "__auto_foreign__"},
      {"Russian and non-foreign servers leave no selection",
       std::nullopt,
       {record(1, "config_ru", vless("a.example.ru")), record(2, "config", vless("b.example"))},
       std::nullopt},
      {"selected managed server gone",
       "managed-3",
       {record(1, "config", vless("a.example.net"), R"("is_foreign": true)")},
       "__auto_foreign__"},
      {"selected group without a listed member",
       "__group__:fr",
       {record(1, "config", vless("a.example.net"), R"("group": "eu")")},
       "__auto_foreign__"},
      {"selected group with a listed member",
       "__group__:eu",
       {record(1, "config", vless("a.example.net"), R"("group": "eu")")},
       "__group__:eu"},
      {"automatic selection", "__auto_ru__", {}, "__auto_ru__"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Managed ids from the case before stay stored; the run itself clears those that its answer no
    // longer lists.
    finish(serverRepo_->save({}));
    finish(repo().setDefaultServerId(tc.selection));
    // The old container could still hold what it read earlier. The next use builds one over the
    // changed settings.
    container_.reset();
    serviceLists(list(tc.records));
    sync();
    EXPECT_EQ(repo().getDefaultServerId(), tc.expected);
  }
}

TEST_F(ManagedServersTest, PerDeviceProfileIsFetchedOnlyWhereTheRecordNeedsOne) {
  const std::string clientId = repo().getOrCreateClientId();
  // The path is made of the active slot's id and record id 5, so a request for another device or
  // node would not get this reply.
  const std::string provision = "/app/devices/" + clientId + "/node/5/provision";
  struct Case {
    const char* name;
    std::string extra;
    std::optional<std::string> selection;
    int provisionStatus;
    bool expectRequest;
    std::string expectedHost;
  };
  // Without a foreign flag the record is non-foreign, so only being selected brings a request. A
  // foreign one asks at once. Status 500 shows the fallback: one request is made, yet the host is
  // the record's own.
  const std::vector<Case> cases = {
      {"non-foreign, not selected", R"("per_device": true)", std::nullopt, 200, false,
       "own.example.net"},
      {"non-foreign, selected", R"("per_device": true)", "managed-5", 200, true,
       "issued.example.net"},
      {"foreign", R"("per_device": true, "is_foreign": true)", std::nullopt, 200, true,
       "issued.example.net"},
      {"profile request fails", R"("per_device": true, "is_foreign": true)", std::nullopt, 500,
       true, "own.example.net"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    finish(serverRepo_->save({}));
    finish(repo().setDefaultServerId(tc.selection));
    container_.reset();
    // The spaces and the line break around the issued link are trimmed before it is parsed.
    service_.setJsonReply("POST", provision, tc.provisionStatus,
                          R"({"config": "  )" + vless("issued.example.net") + R"(\n"})");
    // Requests add up over the cases, so each one subtracts the count from before its own run.
    const auto before = provisionRequests().size();
    serviceLists(list({record(5, "config", vless("own.example.net"), tc.extra)}));
    sync();
    EXPECT_EQ(provisionRequests().size() - before, tc.expectRequest ? 1u : 0u);
    ASSERT_TRUE(stored("managed-5"));
    EXPECT_EQ(stored("managed-5")->address(), tc.expectedHost);
  }
}

TEST_F(ManagedServersTest, StoredProvisionedServerIsKeptButItsMarksFollowTheService) {
  // This host appears in no record, so finding it afterwards shows that nothing replaced the
  // server.
  const Server kept = managedServer("managed-5", vless("mine.example.net"));
  addServers({kept});
  finish(repo().addManagedServerId("managed-5"));
  // For this kind, with the per-device flag and a stored server, mirroring ends before a profile
  // is asked for; the group and the proxy mark have been written by then.
  serviceLists(list(
      {record(5, "wg_provision", "", R"("per_device": true, "is_proxy": true, "group": "nl")")}));
  sync();
  EXPECT_THAT(provisionRequests(), IsEmpty());
  EXPECT_EQ(stored("managed-5"), kept);
  EXPECT_THAT(repo().getProxyServerIds(), ElementsAre("managed-5"));
  EXPECT_EQ(groupOf("managed-5"), "nl");
}

TEST_F(ManagedServersTest, FailedServerFetchChangesNoServerAndTheListsStillRefresh) {
  addServers({managedServer("managed-1", vless("one.example.net"))});
  finish(repo().addManagedServerId("managed-1"));
  finish(repo().setDefaultServerId("managed-1"));
  // The failing status makes the fetch throw before the removal loop and the selection check,
  // which is why the server, its managed entry and the selection all survive.
  service_.setJsonReply("GET", "/app/servers", 503, R"({"detail": "down"})");
  sync();
  EXPECT_THAT(serverIds(), ElementsAre("managed-1"));
  EXPECT_THAT(repo().getManagedServerIds(), ElementsAre("managed-1"));
  EXPECT_EQ(repo().getDefaultServerId(), "managed-1");
  // This test sets no reply for these lists; the values are the fixture's own, and their arrival
  // shows that the later phases ran.
  EXPECT_THAT(repo().getRuDomainsServer(), ElementsAre("gosuslugi.ru", "sber.ru"));
  EXPECT_THAT(repo().getForceTunnel(), ElementsAre("youtube.com", "t.me"));
  EXPECT_THAT(
      fileServers_->events,
      ElementsAre("relays " + repo().getOrCreateClientId() +
                  " relay.orvandelconnect.example:8443,relay2.orvandelconnect.example:8443"));
}

TEST_F(ManagedServersTest, EmptyListsKeepWhatIsStoredExceptDomesticDomains) {
  // Stored beforehand, so that a list that was kept can be told from one that was emptied.
  finish(repo().setRuDomainsServer({"old.ru"}));
  finish(repo().setForceTunnelServer({"kept.example"}));
  service_.setJsonReply("GET", "/app/ru-domains", 200, "[]");
  service_.setJsonReply("GET", "/app/force-tunnel", 200, "[]");
  service_.setJsonReply("GET", "/app/fs-relays", 200, "[]");
  sync();
  EXPECT_THAT(repo().getRuDomainsServer(), IsEmpty());
  EXPECT_THAT(repo().getForceTunnel(), ElementsAre("kept.example"));
  EXPECT_THAT(fileServers_->events, IsEmpty());
}

TEST_F(ManagedServersTest, LatencyOfManagedServersIsReportedOnlyWhileNotConnected) {
  // One managed server answers and one refuses. The user's own would answer too, and would raise
  // the connect count below if it were probed.
  network_->answer("one.example.net", std::chrono::milliseconds(40));
  network_->refuse("two.example.net");
  network_->answer("nl.example.net", std::chrono::milliseconds(10));
  addServers({managedServer("managed-1", vless("one.example.net")),
              managedServer("managed-2", vless("two.example.net")), testing::nlServer()});
  // The hook has to be set before measuring, or no report would be posted.
  installServerPingReport(c());

  tunnelIs("connected");
  probeServerPings(ops());
  // Pumping gives a wrongly started probe time to connect; without it the empty list would prove
  // nothing.
  loop_.pump(std::chrono::seconds(5));
  EXPECT_THAT(network_->connects, IsEmpty());

  tunnelIs("disconnected");
  probeServerPings(ops());
  loop_.pump(std::chrono::seconds(5));
  // The report is sent by a task of its own, so the loop runs until the request has reached the
  // service.
  ASSERT_TRUE(loop_.runUntil([&] { return !requests("POST").empty(); }));
  EXPECT_EQ(network_->connects.size(), 2u);
  const auto report = requests("POST").front();
  EXPECT_EQ(report.target, "/app/servers/ping");
  // The refused server is left out and the prefix is gone: managed-1 is reported as id 1 with 40
  // ms.
  EXPECT_EQ(report.body, R"({"pings":[{"id":1,"ms":40}]})");
}

}  // namespace
}  // namespace app
