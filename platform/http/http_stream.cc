/*
 * Carries one exchange over Asio and Beast: open() resolves, connects and sends the head,
 * writeBody() and endBody() feed one request serializer, and readHead() and readBody() draw on one
 * response parser and its buffer. The socket work is done by Asio coroutines that net::runOnLoop
 * turns into tasks of the core's loop. Each coroutine holds the shared Impl, so the state it uses
 * outlives the exchange if that goes first. The calls belong in that order, one at a time, as they
 * share the serializer, the parser and the piece buffer.
 */
#include "platform/http/http_stream.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>

#include "platform/net/loop_bridge.h"

// GCC 12 takes Asio's coroutine frame allocation for a mismatched new/delete pair once the
// frame is inlined; the pair is Asio's own and matches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace platform::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Hands the error back as the first element of the result instead of throwing it, so that a step
// can tell Beast's need_buffer from a real failure.
constexpr auto withError = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kPiece = 64 * 1024;

using PieceRequest = beast::http::request<beast::http::buffer_body>;

}  // namespace

struct HttpStreamExchange::Impl {
  explicit Impl(asio::io_context& io) : resolver(io), socket(io) {}

  // Closing the socket makes a pending read or write complete with an error, which is how abort(),
  // the destructor and the connect limit stop what is under way.
  void close() {
    error_code ignored;
    resolver.cancel();
    socket.close(ignored);
  }

  tcp::resolver resolver;
  tcp::socket socket;
  PieceRequest request;
  // Refers to the request above rather than copying it, so the request must stay in place as long
  // as this does. Optional because it is made only once the head is filled in.
  std::optional<beast::http::request_serializer<beast::http::buffer_body>> serializer;
  std::optional<std::uint64_t> length;
  // Body bytes accepted so far, held against the announced length.
  std::uint64_t written = 0;
  // Bytes that arrive together with the reply's head stay here and are the start of its body, so
  // both reads must use this one buffer.
  beast::flat_buffer buffer;
  beast::http::response_parser<beast::http::buffer_body> parser;
  std::vector<char> piece = std::vector<char>(kPiece);
  bool headOnly = false;
};

namespace {

using Impl = HttpStreamExchange::Impl;

// An early end of the connection becomes a protocol error, anything else a socket error with the
// system's message. An end inside a body reads "connection closed during the reply body".
[[noreturn]] void fail(const char* what, const error_code& error) {
  if (error == asio::error::eof || error == beast::http::error::end_of_stream ||
      error == beast::http::error::partial_message) {
    throw HttpProtocolException(std::string("connection closed during the ") + what);
  }
  throw HttpSocketException(std::string(what) + ": " + error.message());
}

asio::awaitable<bool> connectAndSendHead(std::shared_ptr<Impl> impl, std::string host,
                                         std::string port) {
  auto [resolveError, endpoints] = co_await impl->resolver.async_resolve(host, port, withError);
  if (resolveError) fail("name resolution", resolveError);
  auto [connectError, endpoint] = co_await asio::async_connect(impl->socket, endpoints, withError);
  if (connectError) fail("connect", connectError);
  error_code ignored;
  // Small pieces go out at once instead of waiting for earlier ones to be acknowledged. A failure
  // costs only speed, so it is ignored.
  impl->socket.set_option(tcp::no_delay(true), ignored);
  auto [error, size] =
      co_await beast::http::async_write_header(impl->socket, *impl->serializer, withError);
  if (error) fail("request", error);
  co_return true;
}

asio::awaitable<bool> writePiece(std::shared_ptr<Impl> impl, std::shared_ptr<std::string> bytes,
                                 bool last) {
  auto& body = impl->request.body();
  // The body only points at the bytes, which the shared string keeps alive until the write ends.
  // Null data with more unset tells the serializer that the body is over; a chunked body then gets
  // its closing chunk.
  body.data = bytes->empty() ? nullptr : bytes->data();
  body.size = bytes->size();
  body.more = !last;
  auto [error, size] =
      co_await beast::http::async_write(impl->socket, *impl->serializer, withError);
  // need_buffer means that this piece has been used up and the serializer waits for the next.
  if (error && error != beast::http::error::need_buffer) fail("request body", error);
  co_return true;
}

asio::awaitable<bool> readReplyHead(std::shared_ptr<Impl> impl) {
  // Lifts Beast's default limit on a body's size; the body is handed on in pieces and never
  // gathered here. Both settings must come before the head is parsed. A reply to HEAD may announce
  // a length, and without skip the parser would wait for that body.
  impl->parser.body_limit(boost::none);
  impl->parser.skip(impl->headOnly);
  auto [error, size] =
      co_await beast::http::async_read_header(impl->socket, impl->buffer, impl->parser, withError);
  if (error) fail("reply", error);
  co_return true;
}

asio::awaitable<std::shared_ptr<std::optional<std::string>>> readPiece(std::shared_ptr<Impl> impl) {
  auto result = std::make_shared<std::optional<std::string>>();
  auto& parser = impl->parser;
  // Beast reads no more than the buffer's free room: left at the head's size, every piece of
  // the body would be a few kilobytes.
  if (impl->buffer.capacity() < kPiece) impl->buffer.reserve(kPiece);
  // One read may take in only chunk framing and yield no body bytes, so it goes on until there are
  // some or the reply ends. The parser lowers size to the room left: 61536 of 65536 left means
  // 4096... bytes were got, less whatever framing took no room.
  while (!parser.is_done()) {
    parser.get().body().data = impl->piece.data();
    parser.get().body().size = impl->piece.size();
    auto [error, read] =
        co_await beast::http::async_read_some(impl->socket, impl->buffer, parser, withError);
    if (error && error != beast::http::error::need_buffer) fail("reply body", error);
    std::size_t got = impl->piece.size() - parser.get().body().size;
    if (got > 0) {
      result->emplace(impl->piece.data(), got);
      co_return result;
    }
  }
  co_return result;
}

}  // namespace

HttpStreamExchange::HttpStreamExchange(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpStreamExchange::~HttpStreamExchange() { impl_->close(); }

ui::Task<std::shared_ptr<HttpStreamExchange>> HttpStreamExchange::open(StreamRequestHead head,
                                                                       ui::Duration connectLimit) {
  auto parsed = boost::urls::parse_uri(head.url);
  if (!parsed || parsed->scheme_id() != boost::urls::scheme::http || !parsed->has_authority() ||
      head.method.empty()) {
    throw std::invalid_argument("not a plain HTTP request: " + head.url);
  }
  auto impl = std::make_shared<Impl>(ui::ioContext(ui::Loop::current()));
  auto& request = impl->request;
  request.method_string(head.method);
  std::string target(parsed->encoded_target());
  request.target(target.empty() ? "/" : target);
  request.version(11);
  for (const auto& [name, value] : head.headers) request.insert(name, value);
  // Set after the caller's headers, so it replaces a Host among them, whereas insert keeps
  // repeated names.
  request.set(beast::http::field::host, parsed->encoded_host_and_port());
  if (head.bodyLength) {
    request.content_length(*head.bodyLength);
  } else {
    request.chunked(true);
  }
  request.body().data = nullptr;
  // Null data with more set means that the body is still to come, not that it is empty.
  request.body().more = true;
  impl->length = head.bodyLength;
  impl->headOnly = head.method == "HEAD";
  impl->serializer.emplace(request);
  std::string port = parsed->has_port() ? std::string(parsed->port()) : "80";
  // One limit covers the name resolution, the connect and the sending of the head together.
  net::TimeLimit limit{
      connectLimit, [impl] { impl->close(); },
      [] {
        return std::make_exception_ptr(HttpTimeoutException("no connection within the time limit"));
      }};
  try {
    co_await net::runOnLoop(connectAndSendHead(impl, std::string(parsed->host_address()), port),
                            limit);
  } catch (...) {
    impl->close();
    throw;
  }
  co_return std::make_shared<HttpStreamExchange>(std::move(impl));
}

ui::Task<void> HttpStreamExchange::writeBody(std::string piece) {
  if (piece.empty()) co_return;
  // Checked before anything is sent: with 10 announced and 8 written, a piece of 3 throws and the
  // count stays at 8.
  if (impl_->length && impl_->written + piece.size() > *impl_->length) {
    throw HttpProtocolException("request body longer than announced");
  }
  impl_->written += piece.size();
  co_await net::runOnLoop(
      writePiece(impl_, std::make_shared<std::string>(std::move(piece)), false));
}

ui::Task<void> HttpStreamExchange::endBody() {
  if (impl_->length && impl_->written != *impl_->length) {
    throw HttpProtocolException("request body shorter than announced");
  }
  // A second call finds the serializer finished and writes nothing.
  if (impl_->serializer->is_done()) co_return;
  co_await net::runOnLoop(writePiece(impl_, std::make_shared<std::string>(), true));
}

ui::Task<HttpResponse> HttpStreamExchange::readHead() {
  co_await net::runOnLoop(readReplyHead(impl_));
  const auto& head = impl_->parser.get();
  HttpResponse response;
  response.status = static_cast<int>(head.result_int());
  for (const auto& field : head) response.headers.emplace_back(field.name_string(), field.value());
  co_return response;
}

ui::Task<std::optional<std::string>> HttpStreamExchange::readBody() {
  // A reply to HEAD is done with its head, so this returns without touching the socket.
  if (impl_->parser.is_done()) co_return std::nullopt;
  auto piece = co_await net::runOnLoop(readPiece(impl_));
  co_return std::move(*piece);
}

void HttpStreamExchange::abort() { impl_->close(); }

}  // namespace platform::http
