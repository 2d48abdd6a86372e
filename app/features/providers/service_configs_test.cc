/*
 * Plays the billing service with canned replies and checks what ends up in the server list, the
 * managed ids and the default choice. Replies are set per method and path before the call, and the
 * functions under test run through a one-off provider that supplies the reference they need.
 * Failures are checked as closely as successes: the answer must be false and the stored state
 * unchanged.
 */
#include "app/features/providers/service_configs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/models/server_config_parser.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/service_side_fixture.h"
#include "ui/state/future_provider.h"

namespace app {
namespace {

// The link is named "issued", unlike the listed node, so a test can tell which of the two names
// was used.
constexpr const char* kNodeLink =
    "vless://b831381d-6324-4d53-ad4f-8cda48b30811@node5.example.net:443?encryption=none#issued";
constexpr const char* kDeviceConf =
    "[Interface]\nPrivateKey = gNQtZHHR3UDvJrypNDOt++tEicSK58QKPlXS9DFvQEH=\n"
    "Address = 10.8.0.9/32\n[Peer]\nPublicKey = C7WLwMsus9/1GHHoBYjfVcC3XS0qL4ifrWXE4h8bElk=\n"
    "Endpoint = wg.example.net:51820\n";

// The service's answer that carries a configuration text.
std::string configBody(const std::string& text) {
  std::string body = R"({"config": ")";
  // A raw line break is not valid inside a JSON string, so it is written as an escape. Quotes and
  // backslashes pass unchanged, so the text must contain none.
  for (char c : text) body += c == '\n' ? std::string("\\n") : std::string(1, c);
  return body + "\"}";
}

// The list holds node 5 alone; only its per-device flag varies between tests.
std::string serverList(bool perDevice) {
  return R"([{"id": 5, "name": "Frankfurt", "kind": "vless", "config": "vless://x",
              "per_device": )" +
         std::string(perDevice ? "true" : "false") + "}]";
}

class ServiceConfigsTest : public testing::ServiceSideFixture {
 protected:
  // Built from the repository's client id, so that the canned reply sits on the path requested for
  // this device.
  std::string devicePath(const std::string& rest) {
    return "/app/devices/" + repo().getOrCreateClientId() + rest;
  }

  // Runs the work with a reference into the container and waits for its answer.
  bool run(std::function<ui::Task<bool>(ui::Ref&)> work) {
    ui::FutureProvider<bool> once(std::move(work));
    return await(once);
  }

  void store(Server server) {
    // The lambda is a coroutine, and its captures live in the lambda object rather than in the
    // coroutine frame. That object therefore has to exist until the task has ended.
    run([server](ui::Ref& ref) -> ui::Task<bool> {
      co_await ref.read(serversProvider.notifier())->add(server);
      co_return true;
    });
  }

  // Returns a copy, so a server looked up earlier can still be compared after the list has
  // changed.
  std::optional<Server> stored(const std::string& id) {
    const std::vector<Server>& all = providers().read(serversProvider);
    auto it = std::find_if(all.begin(), all.end(), [&](const Server& s) { return s.id() == id; });
    return it == all.end() ? std::nullopt : std::optional<Server>(*it);
  }

  bool reprovision(const std::string& id) {
    return run([id](ui::Ref& ref) { return reprovisionNode(ref, id); });
  }
};

TEST_F(ServiceConfigsTest, ReprovisionReplacesTheNodeServerUnderItsOwnId) {
  store(parseServerConfig("vless://u@old.example.net:443#old").copyWith("managed-5"));
  service_.setJsonReply("GET", "/app/servers", 200, serverList(true));
  // The link is wrapped in blanks and a line break, which must be trimmed before it is parsed.
  service_.setJsonReply("POST", devicePath("/node/5/provision"), 200,
                        configBody(std::string("  ") + kNodeLink + "\n"));
  ASSERT_TRUE(reprovision("managed-5"));
  std::optional<Server> server = stored("managed-5");
  ASSERT_TRUE(server);
  EXPECT_EQ(server->address(), "node5.example.net");
  EXPECT_EQ(server->name(), "Frankfurt") << "named as the service lists the node";
  // Still one server, so the old entry was replaced and not joined by a second one.
  EXPECT_EQ(providers().read(serversProvider).size(), 1u);
}

TEST_F(ServiceConfigsTest, ReprovisionRefusesWithoutChangingTheServer) {
  struct Case {
    const char* name;
    const char* serverId;
    bool perDevice;
    int status;
    std::string body;
  };
  // The first five cases come with a usable configuration, so their refusal has to come from the
  // id or the node list and not from the body.
  const std::string issued = configBody(kNodeLink);
  const Case cases[] = {
      {"not a node's server", "manual-5", true, 200, issued},
      {"no node number", "managed-", true, 200, issued},
      {"trailing text", "managed-5x", true, 200, issued},
      {"node not listed", "managed-6", true, 200, issued},
      {"node shared by devices", "managed-5", false, 200, issued},
      {"empty configuration", "managed-5", true, 200, R"({"config": "  "})"},
      {"unreadable configuration", "managed-5", true, 200, R"({"config": "vless://"})"},
      {"service error", "managed-5", true, 500, R"({"detail": "down"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Server before =
        parseServerConfig("vless://u@old.example.net:443#old").copyWith(c.serverId);
    // Stored under the id of the case, even an odd one such as "managed-5x", so that there is an
    // entry that a wrong update could damage.
    store(before);
    service_.setJsonReply("GET", "/app/servers", 200, serverList(c.perDevice));
    // The reply stays on node 5's path for every case; "managed-6" is to be refused because the
    // list does not contain node 6.
    service_.setJsonReply("POST", devicePath("/node/5/provision"), c.status, c.body);
    EXPECT_FALSE(reprovision(c.serverId));
    // The whole server is compared, so a change to any compared field would be noticed, not just a
    // new address.
    EXPECT_EQ(stored(c.serverId), before);
  }
}

TEST_F(ServiceConfigsTest, AFreshDeviceConfigTakesThePlaceOfTheEarlierOne) {
  service_.setJsonReply("POST", devicePath("/reprovision"), 200, configBody(kDeviceConf));
  // The first one is stored and chosen; the second replaces it and keeps it chosen.
  ASSERT_TRUE(run([](ui::Ref& ref) { return fetchFreshConfig(ref); }));
  const std::vector<std::string> first = providers().read(managedServerIdsProvider);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(providers().read(defaultServerIdProvider), first[0]);
  EXPECT_EQ(stored(first[0])->name(), kDeviceServerName);

  // The service returns the same text again, yet the new profile must get a different id. The
  // earlier one is therefore recognised by its name.
  ASSERT_TRUE(run([](ui::Ref& ref) { return fetchFreshConfig(ref); }));
  const std::vector<std::string> second = providers().read(managedServerIdsProvider);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
  EXPECT_FALSE(stored(first[0]));
  EXPECT_EQ(stored(second[0])->address(), "wg.example.net");
  // The first profile was the chosen one, so the choice has to follow to its replacement.
  EXPECT_EQ(providers().read(defaultServerIdProvider), second[0]);
}

TEST_F(ServiceConfigsTest, AnotherChosenServerStaysChosen) {
  const Server mine = parseServerConfig("vless://u@mine.example.net:443#mine");
  store(mine);
  // Chooses the user's own server before the fetch, so the import meets a choice that is not among
  // the profiles it replaces.
  run([id = mine.id()](ui::Ref& ref) -> ui::Task<bool> {
    co_await ref.read(defaultServerIdProvider.notifier())->set(id);
    co_return true;
  });
  service_.setJsonReply("POST", devicePath("/reprovision"), 200, configBody(kDeviceConf));
  ASSERT_TRUE(run([](ui::Ref& ref) { return fetchFreshConfig(ref); }));
  EXPECT_EQ(providers().read(defaultServerIdProvider), mine.id());
  // The user's server and the new device profile stand side by side, since only servers with the
  // device name are replaced.
  EXPECT_EQ(providers().read(serversProvider).size(), 2u);
}

TEST_F(ServiceConfigsTest, AFailedFetchStoresNothing) {
  // One reply fails at the service. The other arrives with status 200 but has no private key and
  // no peer, so it fails in parsing, before the first write.
  for (auto [status, body] : {std::pair{500, std::string(R"({"detail": "down"})")},
                              std::pair{200, configBody("[Interface]\nAddress = 10.8.0.9/32\n")}}) {
    service_.setJsonReply("POST", devicePath("/reprovision"), status, body);
    EXPECT_FALSE(run([](ui::Ref& ref) { return fetchFreshConfig(ref); })) << body;
    EXPECT_TRUE(providers().read(serversProvider).empty());
    EXPECT_TRUE(providers().read(managedServerIdsProvider).empty());
  }
}

}  // namespace
}  // namespace app
