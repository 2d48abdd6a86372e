/*
 * Drives HttpServer over real loopback sockets, while its time limits run on a loop with virtual
 * time. A raw client writes exact bytes and reads without blocking; the fixture's helpers poll it
 * inside the loop's runUntil, so the server's tasks get their turn between two looks. The handler
 * echoes bodies and records targets, which shows whether a request reached it at all. Each test
 * must call start() first, because the fixture's destructor shuts the server down through server_.
 */
#include "platform/http/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/loop/future.h"

namespace platform::http {
namespace {

using namespace std::chrono_literals;

// A client on a plain socket from a loopback address of its choice, for requests the HTTP
// client would never send.
class RawClient {
 public:
  // The bind comes before the connect to fix the source address, which the cap per peer counts;
  // its port is left 0, so the system picks one. The same struct is then overwritten with the
  // server's address. The connect needs no turn of the loop, since the kernel completes it from
  // the listening socket's backlog.
  RawClient(std::uint16_t port, const char* from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &address.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("bind failed");
    }
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("connect failed");
    }
  }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void send(const std::string& bytes) {
    // With MSG_NOSIGNAL, writing to a connection the server has closed gives an error here instead
    // of a SIGPIPE that would end the test process.
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("send failed");
    }
  }
  // Reads what has arrived; true once the server has closed the connection.
  bool ended() {
    char chunk[4096];
    while (!ended_) {
      // A blocking read would stop the loop that has to produce the answer. A reset counts as an
      // end like an orderly close, since closing a socket with unread input can send one; another
      // error, such as nothing having arrived yet, leaves the connection open.
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        text_.append(chunk, n);
      } else if (n == 0 || errno == ECONNRESET) {
        ended_ = true;
      } else {
        break;
      }
    }
    return ended_;
  }
  // Drains the socket first. The text grows over the client's whole life, so it holds the earlier
  // answers too.
  const std::string& received() {
    ended();
    return text_;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string text_;
  bool ended_ = false;
};

constexpr const char* kGet = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

// Echoes the request body, after noting the request's target.
class HttpServerTest : public ::testing::Test {
 protected:
  ~HttpServerTest() override {
    // Lets every connection's task end, rather than leaving it suspended with the loop.
    auto done = ui::start(server_->shutdown());
    loop_.runUntil([&] { return done.isCompleted(); });
  }

  void start(HttpServerLimits limits = {}) {
    // Port 0 lets the system choose a free port, which the tests read back through port().
    server_ = std::make_unique<HttpServer>(
        "127.0.0.1", 0, [this](ServerExchange& exchange) { return echo(exchange); }, limits);
  }

  ui::Task<void> echo(ServerExchange& exchange) {
    // Noted before the first read, so that targets_ shows the handler was entered even when the
    // body never arrives in full.
    targets_.emplace_back(exchange.target());
    std::string body;
    char piece[4096];
    for (std::size_t n; (n = co_await exchange.readBody(piece)) > 0;) body.append(piece, n);
    const platform::http::ServerHeaders none;
    co_await exchange.respond(200, none, body);
  }

  // The blank line ends only the head: the body may still be on its way.
  bool answered(RawClient& client) {
    return loop_.runUntil([&] { return client.received().find("\r\n\r\n") != std::string::npos; });
  }
  bool endsSoon(RawClient& client) {
    return loop_.runUntil([&] { return client.ended(); }, 2s);
  }
  bool staysOpen(RawClient& client) {
    return !loop_.runUntil([&] { return client.ended(); }, 100ms);
  }

  // Declared before the server, so that it is destroyed after it.
  ui::Loop loop_{ui::LoopClock::virtualTime};
  std::vector<std::string> targets_;
  std::unique_ptr<HttpServer> server_;
};

TEST_F(HttpServerTest, ConnectionsThatKeepTheServerWaitingAreClosed) {
  // The three limits differ so that a phase timed by the wrong one falls outside its window: the
  // head must close between 3 and 5 seconds, a body between 5 and 7, an idle connection between 7
  // and 9.
  start({.head = 4s, .idle = 8s, .body = 6s});
  struct Case {
    const char* name;
    std::string sent;
    ui::Duration limit;
    // Until the server waits on the phase the case is about.
    std::function<bool(RawClient&)> waiting;
  };
  auto connected = [&](RawClient&) { return server_->openConnections() == 1; };
  auto answeredOnce = [&](RawClient& client) { return answered(client); };
  auto inHandler = [&](RawClient&) { return !targets_.empty(); };
  std::vector<Case> cases = {
      {"nothing sent", "", 4s, connected},
      {"half a head", "GET / HTTP/1.1\r\nHost: x\r\nAcc", 4s, connected},
      {"idle after an answer", kGet, 8s, answeredOnce},
      {"half a body", "PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nhello", 6s,
       inHandler},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    targets_.clear();
    RawClient client(server_->port());
    if (!c.sent.empty()) client.send(c.sent);
    ASSERT_TRUE(loop_.runUntil([&] { return c.waiting(client); }));
    // A passed limit must add no answer, so the text has to stay as it is now: empty, or the one
    // answer of the idle case.
    std::string before = client.received();
    loop_.pump(c.limit - 1s);
    EXPECT_TRUE(staysOpen(client));
    loop_.pump(2s);
    EXPECT_TRUE(endsSoon(client));
    EXPECT_EQ(client.received(), before);
    // The next case takes a count of 1 for its own connection, so this one has to be gone first.
    ASSERT_TRUE(loop_.runUntil([&] { return server_->openConnections() == 0; }));
  }
}

TEST_F(HttpServerTest, ConnectionsOverTheCapsAreClosedAtOnce) {
  start({.connections = 4, .connectionsPerPeer = 2});
  auto served = [&](RawClient& client) {
    client.send(kGet);
    return answered(client) && client.received().starts_with("HTTP/1.1 200");
  };
  auto refused = [&](RawClient& client) { return endsSoon(client) && client.received().empty(); };
  RawClient first(server_->port());
  RawClient second(server_->port());
  // All three connect before the loop runs; the server refuses the third only when it accepts it.
  RawClient third(server_->port());
  EXPECT_TRUE(served(first));
  EXPECT_TRUE(served(second));
  EXPECT_TRUE(refused(third));

  RawClient otherPeer(server_->port(), "127.0.0.2");
  RawClient thirdPeer(server_->port(), "127.0.0.3");
  RawClient fourthPeer(server_->port(), "127.0.0.4");
  // The refused connection holds no place: two from the first address and one each from the next
  // two make the total of 4. The last is refused by that total, as its own address has no other
  // connection.
  EXPECT_TRUE(served(otherPeer));
  EXPECT_TRUE(served(thirdPeer));
  EXPECT_TRUE(refused(fourthPeer));

  // A peer that closes one of its connections may open another.
  first.close();
  // The server has to notice the close first, or the new connection would still be the third of
  // its address.
  ASSERT_TRUE(loop_.runUntil([&] { return server_->openConnections() == 3; }));
  RawClient again(server_->port());
  EXPECT_TRUE(served(again));
}

// A body whose end the server cannot tell would be read as the next request: the answer is
// one 400 and the connection's end.
TEST_F(HttpServerTest, BodiesOfUnknownLengthAreRefusedNotReadAsTheNextRequest) {
  start();
  // The last coding carries its own line break, so it arrives as two Transfer-Encoding headers,
  // chunked and then gzip.
  for (std::string coding :
       {"xchunked", "chunked, identity", "identity", "chunked\r\nTransfer-Encoding: gzip"}) {
    SCOPED_TRACE(coding);
    targets_.clear();
    RawClient client(server_->port());
    client.send("POST /first HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " + coding +
                "\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(endsSoon(client));
    const std::string& text = client.received();
    EXPECT_TRUE(text.starts_with("HTTP/1.1 400 ")) << text;
    // The search starts at 1 to skip the first status line, so it finds a second answer if there
    // is one.
    EXPECT_EQ(text.find("HTTP/1.1", 1), std::string::npos) << text;
    EXPECT_TRUE(targets_.empty());
  }
}

TEST_F(HttpServerTest, ChunkedBodiesAreReadAndBadChunkSizesRefused) {
  start();
  RawClient good(server_->port());
  good.send(
      "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\nhello\r\n0\r\n\r\n");
  ASSERT_TRUE(answered(good));
  ASSERT_TRUE(loop_.runUntil([&] { return good.received().ends_with("hello"); }));
  EXPECT_TRUE(good.received().starts_with("HTTP/1.1 200 "));
  EXPECT_TRUE(staysOpen(good));

  RawClient bad(server_->port());
  // The head is well formed here; the fault is the chunk size, since "zz" is not a hexadecimal
  // number.
  bad.send(
      "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "zz\r\nhello\r\n0\r\n\r\n");
  EXPECT_TRUE(endsSoon(bad));
  EXPECT_TRUE(bad.received().starts_with("HTTP/1.1 400 ")) << bad.received();
  EXPECT_NE(bad.received().find("Connection: close"), std::string::npos);
}

}  // namespace
}  // namespace platform::http
