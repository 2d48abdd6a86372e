/*
 * Tests HttpClient end to end against loopback servers that send canned replies or misbehave on
 * purpose. A request is started as a future and the loop runs until it completes; then the
 * response, or the kind and text of the exception, is compared. The loop is on virtual time, so a
 * test passes long limits by pumping the clock, but first has to wait for the real sockets to
 * reach the state it needs.
 */
#include "platform/http/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/loopback_http_server.h"
#include "ui/loop/future.h"

namespace platform::http {
namespace {

using namespace std::chrono_literals;
using test_support::CannedReply;
using test_support::LoopbackHttpServer;
using test_support::PeerBehaviour;
using test_support::ReceivedRequest;
using ::testing::HasSubstr;

// The certificate lands in trustedCaPem, the first member, and replaces the system's trust store.
HttpClientOptions trustingTestCa() { return {test_support::testCa().certificatePem()}; }

// What a failed request threw: its kind and its message.
struct Failure {
  std::string kind;
  std::string message;
};

class HttpClientTest : public ::testing::Test {
 protected:
  // Rethrows the exception of a failed request, so it suits only requests that should succeed.
  HttpResponse complete(HttpRequest request) {
    auto future = ui::start(client.send(std::move(request)));
    EXPECT_TRUE(loop.runUntil([&] { return future.isCompleted(); }));
    return future.await_resume();
  }

  // Expects a completed future. Exceptions without a clause of their own, HttpTooLargeException
  // and std::invalid_argument among them, come out as "other".
  static Failure failureOf(const ui::Future<HttpResponse>& future) {
    try {
      future.await_resume();
      return {"none", ""};
    } catch (const HttpSocketException& e) {
      return {"socket", e.what()};
    } catch (const HttpTlsException& e) {
      return {"tls", e.what()};
    } catch (const HttpProtocolException& e) {
      return {"protocol", e.what()};
    } catch (const HttpTimeoutException& e) {
      return {"timeout", e.what()};
    } catch (const std::exception& e) {
      return {"other", e.what()};
    }
  }

  Failure failureOf(HttpClient& sender, HttpRequest request) {
    auto future = ui::start(sender.send(std::move(request)));
    EXPECT_TRUE(loop.runUntil([&] { return future.isCompleted(); }));
    return failureOf(future);
  }

  // Declared before client and so destroyed after it.
  ui::Loop loop{ui::LoopClock::virtualTime};
  HttpClient client{trustingTestCa()};
};

TEST_F(HttpClientTest, HttpsGetChecksTheCertificateSendsTheNameAndReadsTheReply) {
  LoopbackHttpServer server;
  server.setHandler([](const ReceivedRequest&) {
    return CannedReply{200, {{"X-Reply", "yes"}}, "hello"};
  });
  // The '+' and the %26 must reach the server untouched; decoding and encoding them again could
  // change the query.
  std::string url = "https://localhost:" + std::to_string(server.port()) + "/app/x?q=a+b%26c";

  HttpResponse response = complete({"GET", url});

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("x-reply"), "yes");
  EXPECT_EQ(response.body, "hello");
  auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].target, "/app/x?q=a+b%26c");
  EXPECT_EQ(received[0].serverName, "localhost");
  EXPECT_EQ(received[0].header("Host"), "localhost:" + std::to_string(server.port()));
  // Without keepAlive the connection goes when its exchange ends, and the server sees it closed.
  EXPECT_TRUE(loop.runUntil([&] { return server.connectionsClosedByClient() == 1; }));
}

TEST_F(HttpClientTest, AnyMethodCarriesItsHeadersAndBodyOverPlainHttp) {
  LoopbackHttpServer server(std::nullopt);
  server.setHandler([](const ReceivedRequest& request) {
    return CannedReply{207, {}, request.method + " " + request.body};
  });
  for (std::string method : {"POST", "PUT", "PATCH", "DELETE", "PROPFIND", "MKCOL", "MOVE"}) {
    SCOPED_TRACE(method);
    // The members are method, url, headers and body, in that order; "{}" is the two bytes that
    // Content-Length must state.
    HttpRequest request{method, server.baseUrl() + "/dav/a%20b", {{"Destination", "/dav/c"}}, "{}"};
    HttpResponse response = complete(request);
    EXPECT_EQ(response.status, 207);
    EXPECT_EQ(response.body, method + " {}");
    ReceivedRequest received = server.requests().back();
    EXPECT_EQ(received.target, "/dav/a%20b");
    EXPECT_EQ(received.header("Destination"), "/dav/c");
    EXPECT_EQ(received.header("Content-Length"), "2");
  }
}

TEST_F(HttpClientTest, HeadReplyEndsAfterItsHeader) {
  LoopbackHttpServer server;
  // The header announces five bytes that don't follow a HEAD request; the client must finish
  // without waiting for them.
  server.setHandler([](const ReceivedRequest&) { return CannedReply{200, {}, "12345"}; });

  HttpResponse response = complete({"HEAD", server.baseUrl() + "/file"});

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-Length"), "5");
  EXPECT_EQ(response.body, "");
}

TEST_F(HttpClientTest, EachWayOfFailingHasItsOwnKind) {
  auto otherCa = test_support::TestCertificateAuthority("Other CA");
  // The names are right but the CA is unknown to the client, so only the trust check can fail.
  LoopbackHttpServer untrusted(otherCa.issue({"localhost"}, {"127.0.0.1"}));
  // Signed by the known CA but for another name, so only the name check can fail. It is reached
  // once by address and once by name, as the two give different messages.
  LoopbackHttpServer wrongName(test_support::testCa().issue({"other.test"}, {}));
  LoopbackHttpServer trusted;
  LoopbackHttpServer cutShort;
  cutShort.setBehaviour(PeerBehaviour::closeMidReply);
  LoopbackHttpServer notHttp;
  notHttp.setBehaviour(PeerBehaviour::garbage);
  // Default options mean the system's trust store, which doesn't hold the test CA.
  HttpClient systemTrust;

  struct Case {
    std::string name;
    // A reference, since HttpClient can't be copied.
    HttpClient& sender;
    std::string url;
    std::string kind;
    std::string message;
  } cases[] = {
      {"refused", client,
       "https://127.0.0.1:" + std::to_string(test_support::refusingLoopbackPort()), "socket",
       "refused"},
      {"unknown CA", client, untrusted.baseUrl(), "tls", "certificate verify failed"},
      {"other address", client, wrongName.baseUrl(), "tls", "IP address mismatch"},
      {"other name", client, "https://localhost:" + std::to_string(wrongName.port()), "tls",
       "hostname mismatch"},
      {"test CA not in the system store", systemTrust, trusted.baseUrl(), "tls",
       "certificate verify failed"},
      {"closed mid-reply", client, cutShort.baseUrl(), "protocol", "closed"},
      {"not HTTP", client, notHttp.baseUrl(), "protocol", "malformed reply"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Failure failure = failureOf(c.sender, {"GET", c.url + "/x"});
    EXPECT_EQ(failure.kind, c.kind);
    // Only a part is compared, since some of the texts come from the system or from OpenSSL.
    EXPECT_THAT(failure.message, HasSubstr(c.message));
  }
}

TEST_F(HttpClientTest, TimeLimitPassesOnTheLoopClockWhereverThePeerStops) {
  LoopbackHttpServer silent;
  silent.setBehaviour(PeerBehaviour::silent);
  LoopbackHttpServer holding;
  holding.hold();

  for (auto* server : {&silent, &holding}) {
    auto future = ui::start(client.send({"GET", server->baseUrl() + "/", {}, {}, 12s}));
    // The clock moves only once the server has the connection, so that the limit meets an exchange
    // under way.
    EXPECT_TRUE(loop.runUntil([&] { return server->connectionsAccepted() == 1; }));
    // One millisecond short of 12 s the request must still be waiting; the next one must end it.
    loop.pump(11999ms);
    EXPECT_FALSE(future.isCompleted());
    loop.pump(1ms);
    ASSERT_TRUE(future.isCompleted());
    Failure failure = failureOf(future);
    EXPECT_EQ(failure.kind, "timeout");
    EXPECT_EQ(failure.message, "no complete reply within 12 s");
  }
  holding.release();
}

TEST_F(HttpClientTest, BodyReachesItsHandlerInPiecesAndSilenceEndsIt) {
  LoopbackHttpServer server(std::nullopt);
  // 300 KiB against the client's read buffer of 64 KiB makes at least five pieces.
  std::string big(300 * 1024, 'z');
  server.setHandler([&](const ReceivedRequest&) { return CannedReply{200, {{"X-A", "1"}}, big}; });
  int heads = 0;
  std::string gathered;
  int pieces = 0;
  HttpBodyHandlers handlers{.onHead =
                                [&](const HttpResponse& head) {
                                  ++heads;
                                  EXPECT_EQ(head.status, 200);
                                  EXPECT_EQ(head.header("X-A"), "1");
                                  // No piece may arrive before the head has been handed over.
                                  EXPECT_TRUE(gathered.empty());
                                },
                            .onPiece =
                                [&](std::string_view piece) {
                                  gathered.append(piece);
                                  ++pieces;
                                }};
  auto first = ui::start(client.send({"GET", server.baseUrl() + "/"}, {}, handlers));
  ASSERT_TRUE(loop.runUntil([&] { return first.isCompleted(); }));
  auto response = first.await_resume();
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(gathered, big);
  EXPECT_GT(pieces, 1);
  // With onPiece set, the body isn't gathered a second time in the response.
  EXPECT_TRUE(response.body.empty());

  LoopbackHttpServer stalling(std::nullopt);
  stalling.setBehaviour(PeerBehaviour::stallMidBody);
  gathered.clear();
  HttpBodyHandlers gather{.onPiece = [&](std::string_view piece) { gathered.append(piece); }};
  auto future = ui::start(client.send({"GET", stalling.baseUrl() + "/"}, {.idle = 90s}, gather));
  // The silence begins once these four bytes are in: 89 s of it must change nothing, and one more
  // second reaches the limit.
  ASSERT_TRUE(loop.runUntil([&] { return gathered == "abcd"; }));
  loop.pump(89s);
  EXPECT_FALSE(future.isCompleted());
  loop.pump(1s);
  // The timer only closes the connection; the waiting read still has to fail on the loop before
  // the future completes.
  ASSERT_TRUE(loop.runUntil([&] { return future.isCompleted(); }));
  Failure failure = failureOf(future);
  EXPECT_EQ(failure.kind, "timeout");
  EXPECT_EQ(failure.message, "no data for 90 s");
}

TEST_F(HttpClientTest, FileBodyGoesInPiecesAndKeptAliveConnectionsCarryTheNext) {
  LoopbackHttpServer server(std::nullopt);
  server.setHandler([](const ReceivedRequest& request) {
    return CannedReply{201, {}, std::to_string(request.body.size())};
  });
  auto file =
      std::filesystem::temp_directory_path() / ("http-body-" + std::to_string(::getpid()) + ".bin");
  // 204803 bytes make three pieces of 65536 and one of 8195, so a round reports 65536, 131072,
  // 196608 and 204803 to onSent.
  std::string content(200 * 1024 + 3, 'q');
  std::ofstream(file, std::ios::binary) << content;
  HttpClient pooled({.keepAlive = true});
  std::vector<std::int64_t> progress;
  for (int round = 0; round < 3; ++round) {
    HttpRequest request{"PUT", server.baseUrl() + "/up"};
    request.bodyFile = file.string();
    auto future = ui::start(pooled.send(
        request, {},
        {.onSent = [&](std::int64_t sent, std::int64_t) { progress.push_back(sent); }}));
    ASSERT_TRUE(loop.runUntil([&] { return future.isCompleted(); }));
    auto response = future.await_resume();
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, std::to_string(content.size()));
  }
  EXPECT_EQ(server.requests().back().body, content);
  EXPECT_EQ(server.requests().back().header("Content-Length"), std::to_string(content.size()));
  EXPECT_EQ(progress.back(), static_cast<std::int64_t>(content.size()));
  EXPECT_GT(progress.size(), 3u);
  // Three requests over one connection: each complete reply put it back for the next.
  EXPECT_EQ(server.connectionsAccepted(), 1);

  pooled.closeAll();
  // pooled still exists here, so the close comes from closeAll and not from the destructor.
  EXPECT_TRUE(loop.runUntil([&] { return server.connectionsClosedByClient() == 1; }));
  std::filesystem::remove(file);
}

TEST_F(HttpClientTest, AddressesItCannotSendToAreRefusedAtOnce) {
  // A scheme that isn't HTTP, text that is no URL, and a URL without a host. The exception from
  // parsing comes out through the future, before a connection is made.
  for (std::string url : {"ftp://127.0.0.1/x", "no address", "https:///path"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(failureOf(client, {"GET", url}).kind, "other");
  }
}

TEST_F(HttpClientTest, PeerCheckSeesTheResolvedAddressAndARefusalSendsNothing) {
  LoopbackHttpServer server(std::nullopt);
  server.setHandler([](const ReceivedRequest&) { return CannedReply{200, {}, "ok"}; });
  HttpClient kept({.keepAlive = true});
  std::vector<std::string> shown;
  auto accept = [&](bool verdict) {
    // verdict is copied because the parameter of accept is gone by the time the check runs; shown
    // outlives the requests and is taken by reference.
    return [&, verdict](const std::string& address) {
      shown.push_back(address);
      return verdict;
    };
  };
  std::string url = "http://localhost:" + std::to_string(server.port()) + "/";

  auto first = ui::start(kept.send({.url = url, .acceptPeer = accept(true)}));
  ASSERT_TRUE(loop.runUntil([&] { return first.isCompleted(); }));
  EXPECT_EQ(first.await_resume().body, "ok");
  // localhost may resolve to more than one address, each of them shown to the check, so the test
  // looks for this one among them.
  EXPECT_THAT(shown, ::testing::Contains("127.0.0.1"));

  shown.clear();
  Failure refused = failureOf(kept, {.url = url, .acceptPeer = accept(false)});
  EXPECT_EQ(refused.kind, "socket");
  EXPECT_THAT(refused.message, HasSubstr("may be reached"));
  EXPECT_FALSE(shown.empty()) << "checked again, not carried on the kept connection";
  // Both counts remain at what the first request left: the refused one opened no connection.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.connectionsAccepted(), 1);
}

TEST_F(HttpClientTest, OneLimitPassingCancelsTheOthersOfItsExchange) {
  LoopbackHttpServer stalling(std::nullopt);
  stalling.setBehaviour(PeerBehaviour::stallMidBody);
  // The idle limit of 6 s passes first, while the overall one of 20 s is still pending.
  HttpRequest request{.url = stalling.baseUrl() + "/", .timeLimit = 20s};
  auto future = ui::start(client.send(std::move(request), {.idle = 6s}));
  ASSERT_TRUE(loop.runUntil([&] { return stalling.connectionsAccepted() == 1; }));
  loop.runUntil([] { return false; }, 300ms);  // the head and the first bytes arrive
  loop.pump(6s);
  ASSERT_TRUE(loop.runUntil([&] { return future.isCompleted(); }));
  EXPECT_EQ(failureOf(future).message, "no data for 6 s");
  // The clock goes well past the 20 s mark here; a timer left behind would call into a watchdog
  // whose exchange has ended.
  loop.pump(30s);  // the overall limit of the ended exchange never fires
}

}  // namespace
}  // namespace platform::http
