/*
 * Runs the API client against a fake service and checks both directions: the request that arrives
 * and the values read from the reply. The operations are rows of one table, where each row makes
 * its call and checks the result, and a shared loop then compares the last request the fake
 * recorded. The other tests cover calls that send nothing, a ping report that hides its failures,
 * an unknown account and replies of the wrong shape. Each test gets its own fake and client from
 * the fixture.
 */
#include "app/core/network/billing_api_service.h"

#include <gmock/gmock.h>

#include <boost/json/serialize.hpp>
#include <functional>

#include "app/core/network/billing_api_service_testing.h"
#include "platform/json/json_reader.h"

namespace app {
namespace {

using test_support::kKnownClientId;
using ::testing::ElementsAre;

// Kept at namespace scope so that the coroutine lambdas below can use it without a capture.
// Captures live in the lambda object, not in the coroutine frame, and would be lost if the lambda
// went first.
const std::string kId = kKnownClientId;

// One operation: what it must send, and checks of what it gives.
struct Call {
  // Passed to SCOPED_TRACE, so that a failed check names its row.
  std::string name;
  // Holds the client by reference across suspensions, so the client must outlive the task; the
  // fixture's member does.
  std::function<ui::Task<void>(BillingApiService&)> run;
  std::string method;
  // Path and query as sent, already percent-encoded.
  std::string target;
  std::string body;  // empty: no body
};

class BillingApiServiceTest : public BillingApiTestBase {
 protected:
  // Must stand before client: members are initialised in the order of declaration, and client's
  // initialiser asks api for its address.
  test_support::FakeBillingService api;
  // The relay address refuses connections, so the replies checked below have to come from the
  // fake.
  BillingApiService client = clientOf(api.baseUrl(), refusingBase());
};

// The rows share one client and one fake and run in order. deleteAccount comes third, yet later
// rows still expect full replies for the same account, so they rely on replies that earlier calls
// do not change.
TEST_F(BillingApiServiceTest, EveryOperationSendsItsRequestAndReadsItsReply) {
  // Prefix of many expected targets. The lambdas capture nothing, so `account` inside getAccount
  // is the record just read and not this string.
  const std::string account = "/app/account/" + kId;
  const std::vector<Call> calls = {
      {"fetchSystemMessage",
       [](BillingApiService& service) -> ui::Task<void> {
         auto message = co_await service.fetchSystemMessage();
         EXPECT_TRUE(message.show());
         // The blanks at both ends must survive: show() trims for its own check, while the stored
         // text stays as sent.
         EXPECT_EQ(message.text, "  Плановые работы в 03:00  ");
         EXPECT_EQ(message.id, 7);
       },
       "GET", "/app/system-message", ""},
      {"getAccount",
       [](BillingApiService& service) -> ui::Task<void> {
         auto account = co_await service.getAccount(kId);
         EXPECT_EQ(account.email, "anna@example.com");
         EXPECT_EQ(account.contactEmail, std::nullopt);
         EXPECT_TRUE(account.hasPassword);
         EXPECT_FALSE(account.isAdmin);
         EXPECT_EQ(account.fsDavSecret, "dav-secret-1");
         EXPECT_EQ(account.uiLocale, "ru");
         EXPECT_EQ(account.preferredFsRelay, "relay.orvandelconnect.example:8443");
         EXPECT_EQ(account.devices.size(), 2u);
         // The ASSERT macros leave with a plain return, which a coroutine does not allow. So the
         // size is checked with EXPECT, and this co_return keeps the indexing below from running
         // past the end. The other list checks follow the same pattern.
         if (account.devices.size() != 2u) co_return;
         EXPECT_EQ(account.devices[0].deviceId, 11);
         EXPECT_TRUE(account.devices[0].isCurrent);
         EXPECT_EQ(account.devices[0].status, "active");
         // A device without a name must stay unset and not turn into an empty string.
         EXPECT_EQ(account.devices[1].name, std::nullopt);
         EXPECT_EQ(account.devices[1].status, "blocked");
       },
       "GET", account, ""},
      {"deleteAccount",
       [](BillingApiService& service) -> ui::Task<void> { co_await service.deleteAccount(kId); },
       "DELETE", account, ""},
      {"registerDevice with everything",
       [](BillingApiService& service) -> ui::Task<void> {
         // With all arguments given the body holds five keys. It is compared as text, so a change
         // in their order fails the row as surely as a wrong value.
         auto device = co_await service.registerDevice(kId, "fp-1", "laptop", true, "linux");
         EXPECT_EQ(device.deviceId, 11);
         EXPECT_EQ(device.status, "active");
         EXPECT_EQ(device.config, "[Interface]\nAddress = 10.8.0.2/32\n");
       },
       "POST", "/app/devices",
       R"({"client_id":")" + kId +
           R"(","name":"laptop","platform":"linux","device_fingerprint":"fp-1","secondary_account":true})"},
      {"registerDevice with the least",
       [](BillingApiService& service) -> ui::Task<void> {
         // The empty fingerprint and the arguments left at their defaults must drop their keys, so
         // that client_id and name are all that remains.
         co_await service.registerDevice(kId, "", "laptop");
       },
       "POST", "/app/devices", R"({"client_id":")" + kId + R"(","name":"laptop"})"},
      {"getDeviceStatus",
       [](BillingApiService& service) -> ui::Task<void> {
         auto device = co_await service.getDeviceStatus(kId);
         EXPECT_EQ(device.deviceId, 11);
         EXPECT_EQ(device.config, std::nullopt);
       },
       "GET", "/app/devices/" + kId, ""},
      {"provisionDeviceOnNode",
       [](BillingApiService& service) -> ui::Task<void> {
         // The node number 5 travels in the path. The body is still an empty object and not
         // absent, so a JSON content type is expected too.
         EXPECT_EQ(co_await service.provisionDeviceOnNode(kId, 5), "vless://node-5");
       },
       "POST", "/app/devices/" + kId + "/node/5/provision", "{}"},
      {"reprovisionDevice",
       [](BillingApiService& service) -> ui::Task<void> {
         EXPECT_EQ(co_await service.reprovisionDevice(kId), "[Interface]\nAddress = 10.8.0.9/32\n");
       },
       "POST", "/app/devices/" + kId + "/reprovision", "{}"},
      {"getServers",
       [](BillingApiService& service) -> ui::Task<void> {
         auto servers = co_await service.getServers();
         EXPECT_EQ(servers.size(), 2u);
         if (servers.size() != 2u) co_return;
         // The first entry sets the optional fields. An unset optional does not equal false, so
         // the comparisons with false below pass only when the value was really read.
         const AppServer& full = servers[0];
         EXPECT_EQ(full.id, 1);
         EXPECT_EQ(full.name, "Amsterdam");
         EXPECT_EQ(full.kind, "vless");
         EXPECT_EQ(full.config, "vless://a");
         EXPECT_EQ(full.weight, 3);
         EXPECT_EQ(full.perDevice, false);
         EXPECT_EQ(full.group, "eu");
         EXPECT_EQ(full.region, "nl");
         EXPECT_EQ(full.isForeign, true);
         EXPECT_EQ(full.isWhitelist, false);
         EXPECT_EQ(full.isProxy, false);
         // The second entry shows the defaults of AppServer::fromJson: kind "config", weight 1,
         // empty config and group, and region and perDevice unset.
         const AppServer& bare = servers[1];
         EXPECT_EQ(bare.id, 2);
         EXPECT_EQ(bare.kind, "config");
         EXPECT_EQ(bare.config, "");
         EXPECT_EQ(bare.weight, 1);
         EXPECT_EQ(bare.group, "");
         EXPECT_EQ(bare.region, std::nullopt);
         EXPECT_EQ(bare.perDevice, std::nullopt);
       },
       "GET", "/app/servers", ""},
      {"reportServerPings",
       [](BillingApiService& service) {
         // One of the four entries is sent, "managed-12" as id 12. "managed-x" has no number after
         // the prefix, "custom-1" has another prefix, and the time of "managed-13" is 0. The
         // lambda is no coroutine itself; it hands on the client's task.
         return service.reportServerPings(
             {{"managed-12", 80}, {"managed-x", 50}, {"custom-1", 30}, {"managed-13", 0}});
       },
       "POST", "/app/servers/ping", R"({"pings":[{"id":12,"ms":80}]})"},
      {"getFsRelays",
       [](BillingApiService& service) -> ui::Task<void> {
         auto relays = co_await service.getFsRelays();
         EXPECT_EQ(relays.size(), 2u);
         if (relays.size() != 2u) co_return;
         EXPECT_EQ(relays[0].host, "relay.orvandelconnect.example:8443");
         EXPECT_EQ(relays[0].region, "eu");
         EXPECT_EQ(relays[0].weight, 2);
         EXPECT_EQ(relays[1].host, "relay2.orvandelconnect.example:8443");
         // An empty region and, below, a weight of 1 are what FsRelay::fromJson gives when the
         // keys are absent.
         EXPECT_EQ(relays[1].region, "");
         EXPECT_EQ(relays[1].weight, 1);
       },
       "GET", "/app/fs-relays", ""},
      {"getForceTunnel",
       [](BillingApiService& service) -> ui::Task<void> {
         // ElementsAre checks the order as well as the content, so the client must not sort the
         // list.
         EXPECT_THAT(co_await service.getForceTunnel(), ElementsAre("youtube.com", "t.me"));
       },
       "GET", "/app/force-tunnel", ""},
      {"getRuDomains",
       [](BillingApiService& service) -> ui::Task<void> {
         EXPECT_THAT(co_await service.getRuDomains(), ElementsAre("gosuslugi.ru", "sber.ru"));
       },
       "GET", "/app/ru-domains", ""},
      {"getRuApps",
       [](BillingApiService& service) -> ui::Task<void> {
         auto apps = co_await service.getRuApps();
         EXPECT_EQ(apps.size(), 1u);
         if (apps.size() != 1u) co_return;
         EXPECT_EQ(apps[0].package, "ru.sberbank.app");
       },
       "GET", "/app/ru-apps", ""},
      {"updateFsSettings",
       [](BillingApiService& service) -> ui::Task<void> {
         // The argument left as nullopt must be missing from the body, not sent as null. The
         // result is the secret that the reply carries.
         EXPECT_EQ(co_await service.updateFsSettings(kId, "pw", std::nullopt, "relay2:8443"),
                   "dav-secret-2");
       },
       "POST", account + "/fs-settings",
       R"({"fs_password":"pw","preferred_fs_relay":"relay2:8443"})"},
      {"renameDevice",
       [](BillingApiService& service) -> ui::Task<void> {
         auto device = co_await service.renameDevice(kId, 12, "desk");
         // The reply is read back into a device record, so these checks look at the service's
         // answer and not at the arguments.
         EXPECT_EQ(device.deviceId, 12);
         EXPECT_EQ(device.name, "desk");
       },
       "PATCH", account + "/devices/12", R"({"name":"desk"})"},
      {"deleteDevice",
       [](BillingApiService& service) -> ui::Task<void> { co_await service.deleteDevice(kId, 12); },
       "DELETE", account + "/devices/12", ""},
      {"cabinetLoginUrl",
       [](BillingApiService& service) -> ui::Task<void> {
         EXPECT_EQ(co_await service.cabinetLoginUrl(kId),
                   "https://cabinet.orvandelconnect.example/login?t=1");
       },
       "POST", account + "/cabinet-login-token", "{}"},
      {"linkRequest with a device name",
       [](BillingApiService& service) -> ui::Task<void> {
         // No platform is passed here, yet the body must hold "linux", which the client adds. In
         // the next row the empty device name drops its key.
         auto code = co_await service.linkRequest(kId, "pc");
         EXPECT_EQ(code.code, "K7Q2");
         EXPECT_EQ(code.secret, "s3");
         EXPECT_EQ(code.payload, "skelvan://link?c=K7Q2");
         EXPECT_EQ(code.expiresIn, std::chrono::seconds(90));
       },
       "POST", "/app/link/request",
       R"({"client_id":")" + kId + R"(","device_name":"pc","platform":"linux"})"},
      {"linkRequest without one",
       [](BillingApiService& service) -> ui::Task<void> { co_await service.linkRequest(kId, ""); },
       "POST", "/app/link/request", R"({"client_id":")" + kId + R"(","platform":"linux"})"},
      {"linkOffer",
       [](BillingApiService& service) -> ui::Task<void> {
         auto code = co_await service.linkOffer(kId);
         EXPECT_EQ(code.code, "P9");
         // An empty payload and, below, 120 seconds equal the defaults of AppLinkCode::fromJson,
         // in contrast to the 90 seconds of linkRequest.
         EXPECT_EQ(code.payload, "");
         EXPECT_EQ(code.expiresIn, std::chrono::seconds(120));
       },
       "POST", "/app/link/offer", R"({"client_id":")" + kId + R"("})"},
      {"linkPoll",
       [](BillingApiService& service) -> ui::Task<void> {
         // The arguments contain characters with a meaning in a query. The blank becomes "+", and
         // "/", "=" and "&" become %2F, %3D and %26; a raw "&" would end the secret after "a/b=".
         auto poll = co_await service.linkPoll("K7 Q2", "a/b=&c");
         EXPECT_EQ(poll.status, "used");
         EXPECT_EQ(poll.deviceName, "phone");
         EXPECT_TRUE(poll.login);
         if (!poll.login) co_return;
         // The login nested in the poll reply is read by AppLoginResult::fromJson, so its device
         // and both tokens had to be present.
         EXPECT_EQ(poll.login->device.deviceId, 13);
         EXPECT_EQ(poll.login->accessToken, "access-1");
         EXPECT_EQ(poll.login->refreshToken, "refresh-1");
       },
       "GET", "/app/link/poll?code=K7+Q2&secret=a%2Fb%3D%26c", ""},
      {"putWebDavConnections",
       [](BillingApiService& service) {
         // The connections go out as the objects they are, wrapped under "connections", with their
         // keys neither renamed nor checked against a record type.
         return service.putWebDavConnections(
             kId, {boost::json::object{{"url", "https://dav.example/"}, {"user", "anna"}}});
       },
       "PUT", account + "/webdav-connections",
       R"({"connections":[{"url":"https://dav.example/","user":"anna"}]})"},
      {"getWebDavConnections",
       [](BillingApiService& service) -> ui::Task<void> {
         auto connections = co_await service.getWebDavConnections(kId);
         EXPECT_EQ(connections.size(), 1u);
         if (connections.size() != 1u) co_return;
         // Comparing serialised text also requires the keys to come back in the order they were
         // sent.
         EXPECT_EQ(boost::json::serialize(connections[0]),
                   R"({"url":"https://dav.example/","user":"anna"})");
       },
       "GET", account + "/webdav-connections", ""},
      {"confirmLogin",
       [](BillingApiService& service) -> ui::Task<void> {
         EXPECT_EQ(co_await service.confirmLogin("t1"), "anna@example.com");
       },
       "POST", "/auth/confirm-login", R"({"token":"t1"})"},
      {"confirmContactChange",
       [](BillingApiService& service) -> ui::Task<void> {
         auto outcome = co_await service.confirmContactChange("t2");
         EXPECT_TRUE(outcome.applied);
         EXPECT_EQ(outcome.contactEmail, "new@example.com");
         // Unset means that the reply gave nothing to wait for, which fits a change already
         // applied.
         EXPECT_EQ(outcome.waitingFor, std::nullopt);
       },
       "POST", "/auth/confirm-contact-change", R"({"token":"t2"})"},
      {"logout", [](BillingApiService& service) -> ui::Task<void> { co_await service.logout(kId); },
       "POST", account + "/logout", "{}"},
      {"setPassword",
       [](BillingApiService& service) -> ui::Task<void> {
         co_await service.setPassword(kId, "pw");
       },
       "POST", account + "/password", R"({"password":"pw"})"},
      {"emailCredentials",
       [](BillingApiService& service) -> ui::Task<void> {
         // The empty second argument must add no key, which leaves an empty object as the body.
         EXPECT_TRUE(co_await service.emailCredentials(kId, ""));
       },
       "POST", account + "/email-credentials", "{}"},
      {"setContactEmail",
       [](BillingApiService& service) -> ui::Task<void> {
         co_await service.setContactEmail(kId, "new@example.com");
       },
       "POST", account + "/set-contact-email", R"({"email":"new@example.com"})"},
      {"recoverBound",
       [](BillingApiService& service) -> ui::Task<void> {
         auto result = co_await service.recoverBound(kId);
         EXPECT_TRUE(result.hasEmail);
         EXPECT_EQ(result.emailMasked, "a***@example.com");
         EXPECT_FALSE(result.emailSent);
       },
       "POST", account + "/recover-bound", "{}"},
      {"linkIdentityByCode",
       [](BillingApiService& service) -> ui::Task<void> {
         auto result = co_await service.linkIdentityByCode(kId, "123456");
         EXPECT_EQ(result.accountEmail, "anna@example.com");
         EXPECT_EQ(result.accessToken, "access-2");
       },
       "POST", "/app/identity/link-by-code", R"({"client_id":")" + kId + R"(","code":"123456"})"},
      {"appLogin",
       [](BillingApiService& service) -> ui::Task<void> {
         auto result = co_await service.appLogin(kId, "anna@example.com", "pw");
         EXPECT_EQ(result.device.deviceId, 11);
         EXPECT_EQ(result.refreshToken, "refresh-3");
       },
       "POST", "/app/login",
       R"({"client_id":")" + kId + R"(","email":"anna@example.com","password":"pw"})"},
      {"createAccount without password",
       [](BillingApiService& service) -> ui::Task<void> {
         // The empty password drops its key and is not sent as empty text. from_google goes out as
         // false in both createAccount rows although neither passes it.
         auto result = co_await service.createAccount(kId, "", "swift");
         EXPECT_EQ(result.accountEmail, "swift-fox-12@orvandelconnect.example");
       },
       "POST", "/app/account/create",
       R"({"client_id":")" + kId + R"(","username":"swift","from_google":false})"},
      {"createAccount without user name",
       [](BillingApiService& service) -> ui::Task<void> {
         // Now the user name is unset and its key is dropped. In the expected text the password
         // follows from_google, so the client has to add it last.
         co_await service.createAccount(kId, "pw", std::nullopt);
       },
       "POST", "/app/account/create",
       R"({"client_id":")" + kId + R"(","from_google":false,"password":"pw"})"},
      {"suggestLogin",
       [](BillingApiService& service) -> ui::Task<void> {
         EXPECT_EQ(co_await service.suggestLogin(), "swift-fox-12");
       },
       "GET", "/app/suggest-login", ""},
      {"resetPassword",
       [](BillingApiService& service) -> ui::Task<void> {
         co_await service.resetPassword("t3", "pw");
       },
       "POST", "/auth/reset", R"({"token":"t3","password":"pw"})"},
      {"forgotPassword",
       [](BillingApiService& service) -> ui::Task<void> {
         co_await service.forgotPassword("anna@example.com");
       },
       "POST", "/auth/forgot", R"({"email":"anna@example.com"})"},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    // The call has to be finished before the requests are read, or back() would still give the
    // request of the row before.
    complete(call.run(client));
    auto request = api.server().requests().back();
    EXPECT_EQ(request.method, call.method);
    EXPECT_EQ(request.target, call.target);
    // A plain text comparison: spacing and key order count, and an empty string stands for a
    // request without a body.
    EXPECT_EQ(request.body, call.body);
    // The header must be absent, not just empty, when there is no body. Rows that send "{}" do
    // have one and need the JSON type.
    EXPECT_EQ(request.header("Content-Type"),
              call.body.empty() ? std::nullopt : std::optional<std::string>("application/json"));
    // linkPoll, linkIdentityByCode and appLogin receive access tokens from the fake, and the rows
    // after them use the same client. This check makes sure that it does not start sending those
    // tokens by itself.
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
  }
}

TEST_F(BillingApiServiceTest, OperationsWithNothingToSendMakeNoRequest) {
  // None of the three entries can be reported: one has another prefix, one a negative time, and
  // one no number after "managed-". The client must then skip the request and not post an empty
  // list.
  complete(client.reportServerPings({{"custom-1", 30}, {"managed-7", -1}, {"managed-", 5}}));
  // With no setting given there is nothing to change, and the unset result tells the caller that
  // no secret was received.
  EXPECT_EQ(complete(client.updateFsSettings(kId)), std::nullopt);
  // Covers both calls above, as the fake is new for this test and its list starts empty.
  EXPECT_TRUE(api.server().requests().empty());
}

TEST_F(BillingApiServiceTest, PingReportSwallowsEveryFailure) {
  // First kind of failure: the service answers, but with an error status and an empty body.
  api.setJsonReply("POST", "/app/servers/ping", 500, "");
  EXPECT_NO_THROW(complete(client.reportServerPings({{"managed-1", 40}})));
  // Second kind: both the API and the relay address refuse the connection, so no reply arrives at
  // all. The report must still end normally, which lets callers run it without a handler.
  BillingApiService unreachable = clientOf(refusingBase(), refusingBase());
  EXPECT_NO_THROW(complete(unreachable.reportServerPings({{"managed-1", 40}})));
}

TEST_F(BillingApiServiceTest, UnknownAccountIsA404) {
  // The id differs from kId, the account the fake knows. failureOf fails the test if the task ends
  // without a BillingApiException.
  BillingApiException failure =
      failureOf(client.getAccount("3d0c2b8e-0000-4000-8000-000000000000"));
  // The status must reach the caller, since it is what tells an unknown account from a call that
  // got no reply, where the status is unset.
  EXPECT_EQ(failure.status, 404);
}

// Both replies have status 200 and valid JSON, so the failure comes from reading them. It reaches
// the caller as JsonReadError and is not turned into a BillingApiException, so code that catches
// just the latter will miss it.
TEST_F(BillingApiServiceTest, RepliesOfTheWrongShapeAreFormatErrors) {
  // Replaces the fake's usual reply with an object whose one key, "url", does not satisfy the
  // reader.
  api.setJsonReply("POST", "/app/account/" + kId + "/cabinet-login-token", 200, R"({"url":"x"})");
  EXPECT_THROW(complete(client.cabinetLoginUrl(kId)), platform::JsonReadError);
  // A bare array is refused here even though the operation's result is a list of strings.
  api.setJsonReply("GET", "/app/force-tunnel", 200, R"(["youtube.com"])");
  EXPECT_THROW(complete(client.getForceTunnel()), platform::JsonReadError);
}

}  // namespace
}  // namespace app
