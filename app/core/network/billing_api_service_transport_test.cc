/*
 * Checks which base each request reaches and what its reply turns into, by running a client
 * against loopback servers and then reading their request and connection counts. A server is held,
 * silenced or made to fail so that the outcome of a race is fixed beforehand, and the loop's clock
 * is moved by hand to reach the time limits. One table calls _decode directly, without a network.
 * The last fixture gives the client a single working base, so its replies alone decide the result.
 */
#include <gmock/gmock.h>

#include <boost/json/serialize.hpp>

#include "app/core/network/billing_api_service_testing.h"
#include "platform/json/json_reader.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using test_support::FakeBillingService;
using test_support::kKnownClientId;
using test_support::LoopbackHttpServer;
using test_support::PeerBehaviour;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// For a future that has already completed: await_resume is called directly, without suspending.
// Gives none on success; exceptions of other types pass through.
template <class T>
std::optional<BillingApiException> failureIn(const ui::Future<T>& future) {
  try {
    future.await_resume();
  } catch (const BillingApiException& e) {
    return e;
  }
  return std::nullopt;
}

// Compares the whole target, query included.
int requestsTo(FakeBillingService& fake, const std::string& target) {
  int count = 0;
  for (const auto& request : fake.server().requests()) count += request.target == target;
  return count;
}

// api is the first base and relay the second. Both are declared before client, whose initialiser
// asks them for their addresses.
class BillingApiTransportTest : public BillingApiTestBase {
 protected:
  FakeBillingService api;
  FakeBillingService relay;
  BillingApiService client = clientOf(api.baseUrl(), relay.baseUrl());
};

TEST_F(BillingApiTransportTest, SilentFirstBaseLosesTheRaceAndLaterCallsGoToTheSecond) {
  api.server().setBehaviour(PeerBehaviour::silent);

  SystemMessage message = complete(client.fetchSystemMessage());
  EXPECT_TRUE(message.show());
  // The relay's answer can finish the call before the API server has noted its connection, so the
  // count is waited for.
  EXPECT_TRUE(loop.runUntil([&] { return api.server().connectionsAccepted() == 1; }));
  EXPECT_EQ(relay.server().requests().size(), 1u);

  complete(client.logout(kKnownClientId));
  complete(client.getServers());
  // One raced GET, then a POST and a GET sent straight to the relay. The API's count stays at 1,
  // which shows that neither of the later calls tried it.
  EXPECT_EQ(relay.server().requests().size(), 3u);
  EXPECT_EQ(relay.server().requests()[1].method, "POST");
  EXPECT_EQ(api.server().connectionsAccepted(), 1);

  loop.pump(12s);  // the abandoned attempt runs out unnoticed
  // The late timeout of the losing attempt must not undo the choice of the relay.
  complete(client.getServers());
  EXPECT_EQ(api.server().connectionsAccepted(), 1);
}

TEST_F(BillingApiTransportTest, ConcurrentGetsOfOnePathShareOneRequest) {
  // The relay refuses connections, so the API server's counts tell the whole story.
  BillingApiService single = clientOf(api.baseUrl(), refusingBase());
  // Replies are withheld so that the second call starts while the first is still in flight.
  api.server().hold();
  auto first = ui::start(single.getServers());
  auto second = ui::start(single.getServers());
  auto other = ui::start(single.getRuApps());
  // Three calls but two requests: one for the servers, shared, and one for the other path.
  EXPECT_TRUE(loop.runUntil([&] { return api.server().requests().size() == 2; }));
  api.server().release();
  EXPECT_TRUE(loop.runUntil(
      [&] { return first.isCompleted() && second.isCompleted() && other.isCompleted(); }));

  EXPECT_EQ(first.await_resume().size(), 2u);
  EXPECT_EQ(second.await_resume().size(), 2u);
  EXPECT_EQ(requestsTo(api, "/app/servers"), 1);

  // The finished GET has left the map, so the same path is requested again: sharing is not
  // caching.
  complete(single.getServers());
  EXPECT_EQ(requestsTo(api, "/app/servers"), 2);
}

// The two polls differ only in their second argument, and that is enough for separate entries in
// the map of GETs in flight.
TEST_F(BillingApiTransportTest, PollsWithDifferentQueriesAreDifferentRequests) {
  BillingApiService single = clientOf(api.baseUrl(), refusingBase());
  api.server().hold();
  auto first = ui::start(single.linkPoll("K7 Q2", "a/b=&c"));
  auto second = ui::start(single.linkPoll("K7 Q2", "other"));
  EXPECT_TRUE(loop.runUntil([&] { return api.server().requests().size() == 2; }));
  api.server().release();
  EXPECT_TRUE(loop.runUntil([&] { return first.isCompleted() && second.isCompleted(); }));
  EXPECT_EQ(first.await_resume().status, "used");
}

TEST_F(BillingApiTransportTest, AnswerFromThePreferredBaseIsFinalWhateverItsStatus) {
  relay.server().hold();
  complete(client.getServers());  // the held relay loses: the API base is preferred
  // Waits until the relay has recorded its half of the race; the final count of 1 then means that
  // nothing was sent there afterwards.
  EXPECT_TRUE(loop.runUntil([&] { return relay.server().requests().size() == 1; }));
  api.setJsonReply("POST", "/auth/forgot", 404, R"({"detail":"Нет такого адреса"})");

  // A 404 is an answer, so _send returns it without trying the relay.
  BillingApiException unknown = failureOf(client.getAccount("unknown-client"));
  EXPECT_EQ(unknown.detail, "Not Found");
  EXPECT_EQ(unknown.status, 404);
  BillingApiException forgot = failureOf(client.forgotPassword("a@example.com"));
  EXPECT_EQ(forgot.detail, "Нет такого адреса");
  EXPECT_EQ(forgot.status, 404);

  EXPECT_EQ(relay.server().requests().size(), 1u);
  relay.server().release();
}

TEST_F(BillingApiTransportTest, FastServerErrorDoesNotWinTheRaceNorStick) {
  api.setJsonReply("GET", "/app/servers", 500, R"({"detail":"boom"})");
  // Makes sure that the API's 500 comes first.
  relay.server().hold();
  auto servers = ui::start(client.getServers());
  // The client has read the API's 500 and closed that connection; the race goes on.
  EXPECT_TRUE(loop.runUntil([&] { return api.server().connectionsClosedByClient() == 1; }));
  EXPECT_FALSE(servers.isCompleted());
  relay.server().release();
  EXPECT_TRUE(loop.runUntil([&] { return servers.isCompleted(); }));
  // The list can only come from the relay, as the API answered 500.
  EXPECT_EQ(servers.await_resume().size(), 2u);

  // The 500 did not make the API the kept base: this write goes to the relay, and the API stays at
  // one request.
  complete(client.logout(kKnownClientId));
  EXPECT_EQ(api.server().requests().size(), 1u);
  EXPECT_EQ(relay.server().requests().back().target,
            std::string("/app/account/") + kKnownClientId + "/logout");
}

TEST_F(BillingApiTransportTest, ServerErrorsFromBothBasesFailAndTheNextGetRacesAgain) {
  for (auto* fake : {&api, &relay}) {
    fake->setJsonReply("GET", "/app/system-message", 503, R"({"detail":"Техработы"})");
  }
  // With a 5xx from both, the race hands over the stored response, and decoding it yields the
  // server's detail and status.
  BillingApiException failure = failureOf(client.fetchSystemMessage());
  EXPECT_EQ(failure.detail, "Техработы");
  EXPECT_EQ(failure.status, 503);

  // No base was kept after the 503s, so this GET goes to both. The call ends with the first good
  // answer, hence the wait for the other server's count.
  complete(client.getServers());
  EXPECT_TRUE(loop.runUntil([&] {
    return requestsTo(api, "/app/servers") == 1 && requestsTo(relay, "/app/servers") == 1;
  }));
}

TEST_F(BillingApiTransportTest, EachNetworkFailureKindHasItsText) {
  test_support::TestCertificateAuthority otherCa("Other CA");
  // The certificate names the hosts in use, which leaves its issuer as the reason for the
  // rejection.
  auto strangerCertificate = otherCa.issue({"localhost"}, {"127.0.0.1"});
  LoopbackHttpServer strangerA(strangerCertificate), strangerB(strangerCertificate);
  LoopbackHttpServer cutA, cutB;
  cutA.setBehaviour(PeerBehaviour::closeMidReply);
  cutB.setBehaviour(PeerBehaviour::closeMidReply);

  // Both bases fail in the same way, otherwise the healthy one would answer.
  struct Case {
    std::string name;
    std::string apiBase, relayBase;
    std::string prefix, rest;
  } cases[] = {
      {"refused", refusingBase(), refusingBase(), "Нет сети: ", "refused"},
      {"unknown CA", strangerA.baseUrl(), strangerB.baseUrl(),
       "TLS не установлен: ", "certificate verify failed"},
      {"closed mid-reply", cutA.baseUrl(), cutB.baseUrl(),
       "Обрыв связи: ", "connection closed before the reply was complete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BillingApiService client = clientOf(c.apiBase, c.relayBase);
    for (auto failure : {failureOf(client.fetchSystemMessage()),
                         failureOf(client.setPassword(kKnownClientId, "pw"))}) {
      EXPECT_THAT(failure.detail, StartsWith(c.prefix));
      EXPECT_THAT(failure.detail, HasSubstr(c.rest));
      // No complete reply arrived, so there is no status to report.
      EXPECT_EQ(failure.status, std::nullopt);
    }
  }
}

TEST_F(BillingApiTransportTest, SilentBasesRunOutAfterTwelveSecondsEachInVirtualTime) {
  api.server().setBehaviour(PeerBehaviour::silent);
  relay.server().setBehaviour(PeerBehaviour::silent);

  auto raced = ui::start(client.fetchSystemMessage());
  EXPECT_TRUE(loop.runUntil([&] {
    return api.server().connectionsAccepted() == 1 && relay.server().connectionsAccepted() == 1;
  }));
  // Both raced attempts run side by side: at 11,999 ms the call is still open, and 1 ms later both
  // have reached their limit.
  loop.pump(11999ms);
  EXPECT_FALSE(raced.isCompleted());
  loop.pump(1ms);
  ASSERT_TRUE(raced.isCompleted());

  // A write takes the bases in turn, so the API's 12 s pass before the relay is tried, and the
  // call needs 24 s in all.
  auto inOrder = ui::start(client.logout(kKnownClientId));
  EXPECT_TRUE(loop.runUntil([&] { return api.server().connectionsAccepted() == 2; }));
  loop.pump(12s);
  EXPECT_FALSE(inOrder.isCompleted());
  // The relay's second connection shows that the second attempt has begun; only then does the
  // clock move on.
  EXPECT_TRUE(loop.runUntil([&] { return relay.server().connectionsAccepted() == 2; }));
  loop.pump(12s);
  ASSERT_TRUE(inOrder.isCompleted());

  for (const auto& failure : {failureIn(raced), failureIn(inOrder)}) {
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->detail, "Сервер не ответил за 12 с");
    EXPECT_EQ(failure->status, std::nullopt);
  }
}

TEST_F(BillingApiTransportTest, UnexpectedFailuresAreNetworkFailuresInARaceAndPassOtherwise) {
  // A scheme the HTTP client rejects makes the attempt throw std::invalid_argument, which is not
  // an HttpException.
  BillingApiService client = clientOf("ftp://127.0.0.1", "ftp://127.0.0.1");
  BillingApiException raced = failureOf(client.fetchSystemMessage());
  EXPECT_THAT(raced.detail, StartsWith("Сбой сети: "));
  EXPECT_THAT(raced.detail, HasSubstr("ftp://127.0.0.1/app/system-message"));
  // _send catches only HttpException, so the original type reaches the caller; the race above
  // turned it into a BillingApiException.
  EXPECT_THROW(complete(client.logout(kKnownClientId)), std::invalid_argument);
}

TEST(BillingApiDecodeTest, ObjectRepliesAndTheirErrors) {
  struct Case {
    int status;
    std::string contentType;
    std::string body;
    std::string detail;  // empty: a success
    std::string object;
  } cases[] = {
      {200, "", "", "", "{}"},
      {201, "application/json", R"({"a":1})", "", R"({"a":1})"},
      {500, "", "", "Ошибка сервера (500)", ""},
      {200, "application/json", "[]", "Сервер вернул 200: []", ""},
      {502, "text/html", "<h1>Bad gateway</h1>", "Сервер вернул 502: <h1>Bad gateway</h1>", ""},
      {404, "application/json; charset=utf-8", R"({"detail":"Устройство не найдено"})",
       "Устройство не найдено", ""},
      {403, "application/json", R"({"detail":5})", "Ошибка сервера (403)", ""},
      // No charset named: read as Latin-1.
      {400, "application/json", "{\"detail\":\"\xC3\xA9\"}", "Ã©", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    platform::http::HttpResponse response{c.status, {}, c.body};
    // Rows without a content type leave the header out altogether instead of sending it empty.
    if (!c.contentType.empty()) response.headers.emplace_back("Content-Type", c.contentType);
    try {
      auto object = BillingApiTransport::_decode(response);
      // Catches a reply that decoded although an error was expected, as detail is then not empty.
      // The reverse case fails in the handler, where the message is compared with an empty detail.
      EXPECT_EQ(c.detail, "");
      EXPECT_EQ(boost::json::serialize(object), c.object);
    } catch (const BillingApiException& e) {
      EXPECT_EQ(e.detail, c.detail);
      EXPECT_EQ(e.status, c.status);
    }
  }
}

class BillingApiRepliesTest : public BillingApiTestBase {
 protected:
  FakeBillingService api;
  BillingApiService client = clientOf(api.baseUrl(), refusingBase());
  // Ends in the device id that the deletion test passes to deleteDevice.
  std::string devicePath = std::string("/app/account/") + kKnownClientId + "/devices/12";
};

TEST_F(BillingApiRepliesTest, ListRepliesReadOnlySuccessBodies) {
  // The detail in the body must not show up: lists report errors by status alone.
  api.setJsonReply("GET", "/app/ru-apps", 500, R"({"detail":"not read"})");
  BillingApiException failure = failureOf(client.getRuApps());
  EXPECT_EQ(failure.detail, "Ошибка сервера (500)");
  EXPECT_EQ(failure.status, 500);

  api.setJsonReply("GET", "/app/ru-apps", 200, "");
  EXPECT_TRUE(complete(client.getRuApps()).empty());

  // An object is rejected by the transport itself, whereas [1] below is a valid list for it and
  // fails later, when its element is read.
  api.setJsonReply("GET", "/app/ru-apps", 200, R"({"package":"x"})");
  EXPECT_THROW(complete(client.getRuApps()), platform::JsonReadError);
  api.setJsonReply("GET", "/app/ru-apps", 200, "[1]");
  EXPECT_THROW(complete(client.getRuApps()), platform::JsonReadError);
}

// The table covers the three ways a deletion can end: 200 and 204 succeed whatever the body, a
// JSON detail replaces the status text, and an empty or plain-text body leaves that text in place.
TEST_F(BillingApiRepliesTest, DeletionSucceedsOnlyOn200And204) {
  struct Case {
    int status;
    std::string body;
    std::string detail;  // empty: success
  } cases[] = {
      {204, "", ""},
      {200, R"({"detail":"ignored"})", ""},
      {202, "", "Ошибка сервера (202)"},
      {404, R"({"detail":"Устройство не найдено"})", "Устройство не найдено"},
      {500, "upstream timeout", "Ошибка сервера (500)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    api.setJsonReply("DELETE", devicePath, c.status, c.body);
    if (c.detail.empty()) {
      EXPECT_NO_THROW(complete(client.deleteDevice(kKnownClientId, 12)));
    } else {
      BillingApiException failure = failureOf(client.deleteDevice(kKnownClientId, 12));
      EXPECT_EQ(failure.detail, c.detail);
      EXPECT_EQ(failure.status, c.status);
    }
  }
}

}  // namespace
}  // namespace app
