/*
 * Accepts IPv4 connections on one loop and runs a coroutine per connection that reads a request
 * head, passes the request to the handler and, if the connection is still usable, waits for the
 * next one. The handler works through an Exchange, which reads the body on demand and writes one
 * answer, whole or as a head followed by pieces counted against the announced length. Impl holds
 * the shared state: open connections, counts per peer and a timer that closes sockets past their
 * deadline. Shutting down closes the sockets, so that pending operations fail and each coroutine
 * removes its own connection.
 */
#include "platform/http/http_server.h"

#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <cerrno>
#include <coroutine>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "ui/loop/asio_access.h"
#include "ui/loop/future.h"

namespace platform::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Bodies larger than this that the handler left unread close the connection instead of being
// read and thrown away.
constexpr std::uint64_t kDrainLimit = 1 << 20;
// Files up to this size go out with their head in one write.
constexpr std::uint64_t kSmallFile = 64 * 1024;
constexpr std::size_t kBodyReadRoom = 256 * 1024;
constexpr std::size_t kSendfilePiece = 8 << 20;
// After this many bytes in a row a file transfer lets other work of the loop run.
constexpr std::uint64_t kYieldEvery = 8 << 20;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// Awaits an Asio operation from a core coroutine. The completion resumes the coroutine through
// the loop, so that the microtasks it queues run before the next handler.
template <class Start>
struct Io {
  // Called once the coroutine is suspended, with a Resume as completion handler, so the operation
  // starts only when there is something to resume.
  Start start;
  ui::Loop* loop;
  error_code error{};
  std::size_t bytes = 0;

  // Asio passes an error and a count for reads and writes, an error alone for async_wait, and
  // nothing for post; the three call operators cover these forms. The pointer leads into the
  // suspended coroutine's frame, where the Io stays until go() resumes it.
  struct Resume {
    Io* io;
    std::coroutine_handle<> handle;
    void operator()(error_code e, std::size_t n) {
      io->error = e;
      io->bytes = n;
      go();
    }
    void operator()(error_code e) {
      io->error = e;
      go();
    }
    void operator()() { go(); }
    void go() {
      auto h = handle;
      io->loop->dispatch([h] { h.resume(); });
    }
  };

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) { start(Resume{this, handle}); }
  Io& await_resume() { return *this; }
};

template <class Start>
Io<Start> io(ui::Loop& loop, Start start) {
  return Io<Start>{std::move(start), &loop};
}

using Parser = beast::http::request_parser<beast::http::buffer_body>;

struct Connection {
  Connection(tcp::socket s, std::string p) : socket(std::move(s)), peer(std::move(p)) {}
  tcp::socket socket;
  // Belongs to the connection, not to a request: bytes read past the end of one request stay here
  // and are parsed as the start of the next.
  beast::flat_buffer buffer;
  std::string peer;
  // While the server waits for the client: when it gives up.
  ui::TimePoint deadline = ui::TimePoint::max();
};

// Sets the connection's deadline for one wait on the client, and clears it after.
class Deadline {
 public:
  Deadline(ui::Loop& loop, Connection& connection, ui::Duration limit) : connection_(connection) {
    connection_.deadline = loop.now() + limit;
  }
  // Goes back to max, not to an earlier value, so two Deadlines must not overlap on one
  // connection: the end of one would lift the limit of the other.
  ~Deadline() { connection_.deadline = ui::TimePoint::max(); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  Connection& connection_;
};

// The client sent something that is not HTTP, as opposed to the connection ending.
bool malformed(const error_code& error) {
  // Any HTTP error would do to get Beast's HTTP category. Socket errors such as a reset have
  // another category and give false; the two codes excluded below share the category but mean that
  // the client stopped sending.
  return error.category() ==
             beast::http::make_error_code(beast::http::error::bad_target).category() &&
         error != beast::http::error::end_of_stream && error != beast::http::error::partial_message;
}

// sendfile has no MSG_NOSIGNAL: without this a client that has gone would end the process with
// SIGPIPE. The signal is held back for the call and a SIGPIPE it raised is taken away.
ssize_t sendfileQuietly(int socket, int fd, off_t* position, std::size_t count) {
  sigset_t pipe;
  sigset_t old;
  sigset_t pending;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  sigpending(&pending);
  // A SIGPIPE that was already pending belongs to someone else and must stay pending, so only one
  // that appears during the call is consumed below.
  bool pendingBefore = sigismember(&pending, SIGPIPE);
  ssize_t n = ::sendfile(socket, fd, position, count);
  // The signal calls that follow may change errno, and sendFileBody() picks between retrying,
  // waiting and failing by its value.
  int error = errno;
  sigpending(&pending);
  if (!pendingBefore && sigismember(&pending, SIGPIPE)) {
    // A zero timeout makes sigtimedwait take the pending signal and return at once instead of
    // blocking the loop.
    timespec zero{};
    sigtimedwait(&pipe, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return n;
}

bool unsafeInHead(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

// Must be owned by a shared_ptr: the pending accept and each running serve() hold a reference, so
// the state outlives the HttpServer until they have ended.
struct HttpServer::Impl : std::enable_shared_from_this<Impl> {
  Impl(ui::Loop& l, ServerHandler h, HttpServerLimits lim)
      : loop(l), acceptor(ui::ioContext(l)), handler(std::move(h)), limits(lim) {}

  ui::Loop& loop;
  tcp::acceptor acceptor;
  ServerHandler handler;
  HttpServerLimits limits;
  // Plain pointers, not owners. The serve() coroutine owns the Connection and erases its pointer
  // before it ends, so each entry is valid while it is in the set.
  std::set<Connection*> connections;
  std::map<std::string, std::size_t, std::less<>> connectionsByPeer;
  std::optional<ui::Loop::TimerId> sweeper;
  std::vector<ui::Completer<void>> idleWaiters;
  bool closed = false;

  void accept();
  void admit(tcp::socket socket);
  void startSweeping();
  void close();
  ui::Task<void> serve(std::shared_ptr<Connection> connection);
};

namespace {

// Lives for one request. An answer starts with exactly one head; after it, finish() decides from
// headSent_, bodyLeft_ and keepAlive_ whether the connection goes on. keepAlive_ starts from the
// request's version and Connection header, and later steps only ever clear it.
class Exchange final : public ServerExchange {
 public:
  Exchange(ui::Loop& loop, Connection& connection, Parser& parser, ui::Duration bodyLimit)
      : loop_(loop), connection_(connection), parser_(parser), bodyLimit_(bodyLimit) {
    auto expect = header("Expect");
    expectContinue_ = expect && beast::iequals(*expect, "100-continue");
    keepAlive_ = parser.get().keep_alive();
  }

  std::string_view method() const override { return parser_.get().method_string(); }
  // The view points into the parser, which serve() replaces for the next request, so a handler
  // must copy what it keeps. The same holds for method() and header().
  std::string_view target() const override { return parser_.get().target(); }
  std::optional<std::string_view> header(std::string_view name) const override {
    auto it = parser_.get().find(name);
    if (it == parser_.get().end()) return std::nullopt;
    return it->value();
  }
  ServerHeaders headers() const override {
    ServerHeaders all;
    for (const auto& field : parser_.get()) {
      all.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    return all;
  }
  const std::string& peerAddress() const override { return connection_.peer; }

  ui::Task<std::size_t> readBody(std::span<char> into) override {
    if (into.empty() || parser_.is_done()) co_return 0;
    // The client is holding its body back until it hears 100 Continue. That goes out once, on the
    // first read that wants bytes; a handler that answers without reading never asks for the
    // upload.
    if (expectContinue_ && !continueSent_) {
      continueSent_ = true;
      auto& done = co_await io(loop_, [&](auto h) {
        asio::async_write(connection_.socket, asio::buffer(kContinue), std::move(h));
      });
      if (done.error) throw HttpConnectionError(done.error.message());
    }
    // Beast reads no more than the buffer's free room: a buffer sized for the head would take
    // the body a kilobyte at a time.
    if (connection_.buffer.capacity() < kBodyReadRoom) connection_.buffer.reserve(kBodyReadRoom);
    auto& body = parser_.get().body();
    while (true) {
      // The parser writes straight into the caller's span and lowers body.size to the room left.
      // When the span is full it reports need_buffer, which here means success, not failure.
      body.data = into.data();
      body.size = into.size();
      body.more = true;
      Deadline deadline(loop_, connection_, bodyLimit_);
      auto& done = co_await io(loop_, [&](auto h) {
        beast::http::async_read(connection_.socket, connection_.buffer, parser_, std::move(h));
      });
      if (done.error && done.error != beast::http::error::need_buffer) {
        keepAlive_ = false;
        malformed_ = malformed(done.error);
        throw HttpConnectionError(done.error.message());
      }
      // With a span of 4096 bytes and body.size at 1000 afterwards, 3096 bytes arrived. Zero is
      // returned only at the end of the body, so callers can take it as the end if their span was
      // not empty; otherwise the loop reads again.
      std::size_t got = into.size() - body.size;
      if (got > 0 || parser_.is_done()) co_return got;
    }
  }

  ui::Task<void> respond(int status, ServerHeaders headers, std::string body) override {
    // For HEAD the length of the body is still announced, though the body itself is left out.
    std::string head = headText(status, headers, body.size());
    bool withBody = !isHead() && !body.empty();
    std::array<asio::const_buffer, 2> pieces{asio::buffer(head),
                                             asio::buffer(body.data(), withBody ? body.size() : 0)};
    co_await send(pieces);
  }

  ui::Task<void> sendHead(int status, ServerHeaders headers, std::uint64_t contentLength) override {
    std::string head = headText(status, headers, contentLength);
    // Set after headText(), which throws if an answer has begun, so a second call leaves the count
    // of the first answer alone.
    bodyLeft_ = isHead() ? 0 : contentLength;
    const std::array<asio::const_buffer, 1> pieces{asio::buffer(head)};
    co_await send(pieces);
  }

  ui::Task<void> sendHeadUntilClose(int status, ServerHeaders headers) override {
    // Both flags must be set before headText() runs, since it reads them to leave out
    // Content-Length and to add "Connection: close". The end of the connection then marks the end
    // of the body.
    keepAlive_ = false;
    untilClose_ = true;
    std::string head = headText(status, headers, 0);
    bodyLeft_ = isHead() ? 0 : std::numeric_limits<std::uint64_t>::max();
    const std::array<asio::const_buffer, 1> pieces{asio::buffer(head)};
    co_await send(pieces);
  }

  ui::Task<void> writeBody(std::string_view bytes) override {
    if (isHead() || bytes.empty()) co_return;
    // If 100 bytes were announced and 60 written, 40 are left, and a piece of 50 throws before any
    // of it is sent. Writing before a head, or after respond(), throws too because the count is 0;
    // for HEAD the bytes are dropped silently above.
    if (bytes.size() > bodyLeft_) throw std::logic_error("body longer than its announced length");
    bodyLeft_ -= bytes.size();
    const std::array<asio::const_buffer, 1> pieces{asio::buffer(bytes.data(), bytes.size())};
    co_await send(pieces);
  }

  ui::Task<void> respondFile(int status, ServerHeaders headers, int fd, std::uint64_t offset,
                             std::uint64_t length) override {
    if (isHead()) {
      co_await sendHead(status, std::move(headers), length);
      co_return;
    }
    // A small file is read completely before the head goes out, so a file that turns out too short
    // throws while serve() can still answer 500. For a larger one the head is already sent, and
    // the only way to report the failure is to close the connection.
    if (length <= kSmallFile) {
      std::string bytes(length, '\0');
      std::size_t got = 0;
      while (got < length) {
        ssize_t n = ::pread(fd, bytes.data() + got, length - got, offset + got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("file shorter than announced");
        got += n;
      }
      co_await respond(status, std::move(headers), std::move(bytes));
      co_return;
    }
    co_await sendHead(status, std::move(headers), length);
    co_await sendFileBody(fd, offset, length);
  }

  bool headSent() const override { return headSent_; }
  // The body turned out not to be HTTP (a bad chunk size, say).
  bool bodyMalformed() const { return malformed_; }

  // After the handler: whether the connection can carry the next request.
  ui::Task<bool> finish() {
    // With body bytes still owed, the client would take the next answer for the rest of this one,
    // so the connection cannot be used again.
    if (!headSent_ || bodyLeft_ > 0 || !keepAlive_) co_return false;
    std::array<char, 16 * 1024> scratch;
    std::uint64_t drained = 0;
    try {
      // What the handler left of the request body lies before the next request in the stream and
      // has to be read off first.
      while (!parser_.is_done()) {
        drained += co_await readBody(scratch);
        if (drained > kDrainLimit) co_return false;
      }
    } catch (const HttpConnectionError&) {
      co_return false;
    }
    co_return true;
  }

 private:
  bool isHead() const { return parser_.get().method() == beast::http::verb::head; }

  std::string headText(int status, const ServerHeaders& headers, std::uint64_t length) {
    if (headSent_) throw std::logic_error("answer already begun");
    // Set before anything is written, so that an answer whose sending fails still counts as begun
    // and serve() does not try a second one.
    headSent_ = true;
    if (!parser_.is_done()) {
      // The rest of the body must either be read after the answer or the connection closed.
      auto left = parser_.content_length_remaining();
      // This has to be settled before the Connection line is written below. A body of unknown
      // remaining length (chunked) closes the connection, as does one with 5 MiB left; with 300
      // KiB left it stays open and finish() reads the rest. A client still waiting for 100
      // Continue may or may not send its body, so the next request could not be located.
      if ((expectContinue_ && !continueSent_) || !left || *left > kDrainLimit) keepAlive_ = false;
    }
    std::string head;
    head.reserve(256);
    head += "HTTP/1.1 ";
    head += std::to_string(status);
    head += ' ';
    head += beast::http::obsolete_reason(static_cast<beast::http::status>(status));
    head += "\r\n";
    for (const auto& [name, value] : headers) {
      // A line break inside a name or value would end the line early and let the rest pass as
      // further headers or as the body. Such a field is dropped without an error.
      if (unsafeInHead(name) || unsafeInHead(value)) continue;
      head += name;
      head += ": ";
      head += value;
      head += "\r\n";
    }
    if (!untilClose_) {
      head += "Content-Length: ";
      head += std::to_string(length);
      head += "\r\n";
    }
    // HTTP/1.1 connections persist unless told otherwise, while an HTTP/1.0 client expects a
    // close, so each version is told only what differs from its default.
    if (!keepAlive_) {
      head += "Connection: close\r\n";
    } else if (parser_.get().version() == 10) {
      head += "Connection: keep-alive\r\n";
    }
    head += "\r\n";
    return head;
  }

  template <class Buffers>
  ui::Task<void> send(const Buffers& buffers) {
    // The buffers only refer to the bytes. They must stay alive until the write completes, which
    // for writeBody() means that its caller keeps them until the task is done.
    auto& done = co_await io(
        loop_, [&](auto h) { asio::async_write(connection_.socket, buffers, std::move(h)); });
    if (done.error) {
      keepAlive_ = false;
      throw HttpConnectionError(done.error.message());
    }
  }

  ui::Task<void> sendFileBody(int fd, std::uint64_t offset, std::uint64_t length) {
    auto& socket = connection_.socket;
    error_code ignored;
    // Without this, sendfile would block the whole loop on a slow client instead of returning
    // EAGAIN.
    socket.native_non_blocking(true, ignored);
    off_t position = static_cast<off_t>(offset);
    std::uint64_t sinceYield = 0;
    // sendHead() has set bodyLeft_ to the file's length. Counting it down here means that a
    // transfer broken off midway leaves it above zero, and finish() refuses to reuse the
    // connection.
    while (bodyLeft_ > 0) {
      ssize_t n = sendfileQuietly(socket.native_handle(), fd, &position,
                                  std::min<std::uint64_t>(bodyLeft_, kSendfilePiece));
      if (n > 0) {
        bodyLeft_ -= n;
        sinceYield += n;
        // While the socket keeps taking data, nothing in this loop suspends. A 20 MiB file sent in
        // pieces of 8, 8 and 4 MiB yields twice, after each of the first two.
        if (sinceYield >= kYieldEvery) {
          sinceYield = 0;
          co_await io(loop_, [&](auto h) { asio::post(socket.get_executor(), std::move(h)); });
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The socket's send buffer is full; sleep until it has room again and carry on from
        // position, which sendfile has advanced.
        auto& ready = co_await io(
            loop_, [&](auto h) { socket.async_wait(tcp::socket::wait_write, std::move(h)); });
        if (ready.error) throw HttpConnectionError(ready.error.message());
        continue;
      }
      keepAlive_ = false;
      throw HttpConnectionError(n == 0 ? "file ended before its announced length"
                                       : std::strerror(errno));
    }
    (void)length;
  }

  ui::Loop& loop_;
  Connection& connection_;
  Parser& parser_;
  ui::Duration bodyLimit_;
  bool malformed_ = false;
  bool expectContinue_ = false;
  bool continueSent_ = false;
  bool keepAlive_ = true;
  bool headSent_ = false;
  bool untilClose_ = false;
  std::uint64_t bodyLeft_ = 0;
};

ui::Task<void> answerBadRequest(ui::Loop& loop, Connection& connection, int status) {
  std::string text =
      "HTTP/1.1 " + std::to_string(status) + " " +
      std::string(beast::http::obsolete_reason(static_cast<beast::http::status>(status))) +
      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  // The result of the write is ignored because the callers close the connection next in either
  // case.
  co_await io(loop, [&](auto h) {
    asio::async_write(connection.socket, asio::buffer(text), std::move(h));
  });
}

}  // namespace

void HttpServer::Impl::accept() {
  acceptor.async_accept([self = shared_from_this()](error_code error, tcp::socket socket) {
    // Closing the acceptor completes the pending accept with an error. Checking closed first keeps
    // that from starting the retry timer.
    if (self->closed) return;
    if (error) {
      // Out of descriptors, typically: try again shortly rather than spin.
      self->loop.addTimer(std::chrono::milliseconds(100), [self] {
        if (!self->closed) self->accept();
      });
      return;
    }
    self->admit(std::move(socket));
    self->accept();
  });
}

void HttpServer::Impl::admit(tcp::socket socket) {
  error_code ignored;
  auto remote = socket.remote_endpoint(ignored);
  // Connections whose remote address cannot be read share the empty string as their key, and so
  // one common count.
  std::string peer = ignored ? std::string() : remote.address().to_string();
  auto known = connectionsByPeer.find(peer);
  std::size_t fromPeer = known == connectionsByPeer.end() ? 0 : known->second;
  // Both counts exclude the new connection: with a limit of 2 per peer and 2 open, the third is
  // closed without an answer and never enters the books.
  if (connections.size() >= limits.connections || fromPeer >= limits.connectionsPerPeer) {
    socket.close(ignored);
    return;
  }
  connectionsByPeer[peer] = fromPeer + 1;
  auto connection = std::make_shared<Connection>(std::move(socket), std::move(peer));
  connection->socket.set_option(tcp::no_delay(true), ignored);
  connections.insert(connection.get());
  loop.dispatch([&] { ui::spawn(serve(connection)); });
}

// One timer for all connections: checking deadlines a few times per limit costs less than a
// timer per wait, and a passed deadline need not close the connection to the millisecond.
void HttpServer::Impl::startSweeping() {
  auto shortest = std::min({limits.head, limits.idle, limits.body});
  // With a shortest limit of 20 s the sweep runs every 5 s, so a connection is closed up to about
  // 5 s late. The lower bound of 10 ms keeps tiny limits from flooding the loop with ticks.
  auto tick = std::max<ui::Duration>(shortest / 4, std::chrono::milliseconds(10));
  sweeper = loop.addPeriodicTimer(tick, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    auto now = self->loop.now();
    error_code ignored;
    for (Connection* connection : self->connections) {
      // Closing only makes the pending read fail; serve() then wakes through the loop and erases
      // the entry, so the set does not change during this iteration.
      if (connection->deadline <= now) connection->socket.close(ignored);
    }
  });
}

ui::Task<void> HttpServer::Impl::serve(std::shared_ptr<Connection> connection) {
  auto self = shared_from_this();
  std::optional<Parser> parser;
  for (bool first = true; !closed; first = false) {
    parser.emplace();
    // Beast's default limit would make large uploads fail. The handler reads the body piece by
    // piece and can decide for itself how much to take.
    parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    parser->header_limit(64 * 1024);
    // The first request has the head limit from the start. Later ones have the idle limit, which
    // covers both the pause between requests and the reading of the next head.
    std::optional<Deadline> deadline(std::in_place, loop, *connection,
                                     first ? limits.head : limits.idle);
    auto& head = co_await io(loop, [&](auto h) {
      beast::http::async_read_header(connection->socket, connection->buffer, *parser, std::move(h));
    });
    // Ended before the handler runs, so that its working time does not count, and so that the
    // Deadline in readBody() does not overlap this one.
    deadline.reset();
    if (head.error) {
      if (malformed(head.error)) {
        int status = head.error == beast::http::error::header_limit ? 431 : 400;
        co_await answerBadRequest(loop, *connection, status);
      }
      break;
    }
    // A coding other than a final "chunked" leaves the body's end unknown: reading on would
    // take the body for the next request.
    if (parser->get().count(beast::http::field::transfer_encoding) > 0 && !parser->chunked()) {
      co_await answerBadRequest(loop, *connection, 400);
      break;
    }
    Exchange exchange(loop, *connection, *parser, limits.body);
    // co_await is not allowed inside a catch block, so the failure is only noted there and
    // answered afterwards.
    bool failed = false;
    try {
      co_await handler(exchange);
    } catch (...) {
      failed = true;
    }
    // Also reached when the handler returns normally without answering, which gives a 500. If an
    // answer has begun, no second one can follow, and a failed handler just ends the connection.
    if (!exchange.headSent() && !closed) {
      try {
        auto failing = exchange.respond(exchange.bodyMalformed() ? 400 : 500, {}, {});
        co_await std::move(failing);
      } catch (...) {
        break;
      }
    }
    if (failed || closed || !co_await exchange.finish()) break;
  }
  error_code ignored;
  connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
  connection->socket.close(ignored);
  connections.erase(connection.get());
  // admit() added this entry, so the lookup succeeds. Erasing it at zero keeps the map from
  // growing with every address ever seen.
  if (auto known = connectionsByPeer.find(connection->peer); --known->second == 0) {
    connectionsByPeer.erase(known);
  }
  if (connections.empty()) {
    // The list is taken out before the waiters are completed, so each one is completed once even
    // if completing it leads to a new call of shutdown().
    for (auto& waiter : std::exchange(idleWaiters, {})) waiter.complete();
  }
}

void HttpServer::Impl::close() {
  if (closed) return;
  // Set before the sockets are closed, so that coroutines woken by the failing operations see it
  // and start no further request. A handler that is busy elsewhere is not interrupted; its
  // connection leaves the set once it returns.
  closed = true;
  if (sweeper) loop.cancelTimer(*sweeper);
  error_code ignored;
  acceptor.close(ignored);
  for (Connection* connection : connections) connection->socket.close(ignored);
}

HttpServer::HttpServer(const std::string& address, std::uint16_t port, ServerHandler handler,
                       HttpServerLimits limits)
    : impl_(std::make_shared<Impl>(ui::Loop::current(), std::move(handler), limits)) {
  error_code error;
  auto ip = asio::ip::make_address_v4(address, error);
  if (error) throw HttpBindError(EINVAL, "not an IPv4 address: " + address);
  tcp::endpoint endpoint(ip, port);
  auto& acceptor = impl_->acceptor;
  auto fail = [&](const char* step) {
    // Only system errors carry an errno value; for another category the number would mislead, so 0
    // is passed and the message has to tell.
    int code = error.category() == boost::system::system_category() ? error.value() : 0;
    throw HttpBindError(code, std::string(step) + " " + endpoint.address().to_string() + ":" +
                                  std::to_string(port) + ": " + error.message());
  };
  acceptor.open(tcp::v4(), error);
  if (error) fail("open");
  // Lets a restarted server take its port back from connections still in TIME_WAIT; two
  // listeners on one port stay impossible on Linux.
  acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  acceptor.bind(endpoint, error);
  if (error) fail("bind");
  acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) fail("listen");
  impl_->startSweeping();
  impl_->accept();
}

// Dropping impl_ alone would not stop the server, since the pending accept holds a reference to
// Impl and would keep the port open.
HttpServer::~HttpServer() { impl_->close(); }

std::uint16_t HttpServer::port() const {
  error_code ignored;
  // If the server was created with port 0, this is the port the system picked. After close() the
  // lookup fails and the result is 0.
  return impl_->acceptor.local_endpoint(ignored).port();
}

void HttpServer::close() { impl_->close(); }

ui::Task<void> HttpServer::shutdown() {
  impl_->close();
  // After close() no connection is admitted, so the set can only shrink. The last serve() to end
  // completes the waiters; with no connection open nobody would, hence the early return.
  if (impl_->connections.empty()) co_return;
  ui::Completer<void> idle;
  impl_->idleWaiters.push_back(idle);
  co_await idle.future();
}

std::size_t HttpServer::openConnections() const { return impl_->connections.size(); }

}  // namespace platform::http
