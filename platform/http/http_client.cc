#include "platform/http/http_client.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <cctype>

#include "platform/net/loop_bridge.h"

// GCC 12 takes Asio's coroutine frame allocation for a mismatched new/delete pair once the
// frame is inlined; the pair is Asio's own and matches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace platform::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

struct HttpClient::Impl {
  HttpClientOptions options;
  std::unique_ptr<ssl::context> tls;

  // Made on the first HTTPS request: loading the system's trust store is not free.
  ssl::context& tlsContext() {
    if (!tls) {
      auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
      SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
      context->set_verify_mode(ssl::verify_peer);
      if (options.trustedCaPem.empty()) {
        context->set_default_verify_paths();
      } else {
        context->add_certificate_authority(asio::buffer(options.trustedCaPem));
      }
      tls = std::move(context);
    }
    return *tls;
  }
};

namespace {

constexpr auto withError = asio::as_tuple(asio::use_awaitable);

struct Target {
  bool tls = false;
  std::string host;
  std::string port;
  std::string hostHeader;
  std::string resource;
};

Target parseTarget(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_authority() || parsed->host_address().empty()) {
    throw std::invalid_argument("not an HTTP address: " + url);
  }
  Target target;
  if (parsed->scheme_id() == boost::urls::scheme::https) {
    target.tls = true;
  } else if (parsed->scheme_id() != boost::urls::scheme::http) {
    throw std::invalid_argument("not an HTTP address: " + url);
  }
  target.host = parsed->host_address();
  target.port = parsed->has_port() ? std::string(parsed->port()) : target.tls ? "443" : "80";
  target.hostHeader = parsed->encoded_host_and_port();
  target.resource = parsed->encoded_target();
  if (target.resource.empty()) target.resource = "/";
  return target;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string durationText(ui::Duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Shared by the exchange and its time limit.
struct Connection {
  explicit Connection(asio::io_context& io) : resolver(io), socket(io) {}
  void close() {
    error_code ignored;
    resolver.cancel();
    socket.close(ignored);
  }
  tcp::resolver resolver;
  tcp::socket socket;
};

using Request = beast::http::request<beast::http::string_body>;

Request makeMessage(const Target& target, HttpRequest& request) {
  if (request.method.empty()) throw std::invalid_argument("HTTP request without a method");
  Request message;
  message.method_string(request.method);
  message.target(target.resource);
  message.version(11);
  bool hostGiven = false;
  for (const auto& [name, value] : request.headers) {
    hostGiven = hostGiven || sameName(name, "Host");
    message.insert(name, value);
  }
  if (!hostGiven) message.set(beast::http::field::host, target.hostHeader);
  message.body() = std::move(request.body);
  message.prepare_payload();
  return message;
}

void checkPeerName(SSL* ssl, const std::string& host) {
  error_code notAnAddress;
  asio::ip::make_address(host, notAnAddress);
  bool ok = notAnAddress ? SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 &&
                               SSL_set1_host(ssl, host.c_str()) == 1
                         : X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
  if (!ok) throw HttpTlsException("cannot check the certificate against " + host);
}

bool closedEarly(const error_code& error) {
  return error == asio::error::eof || error == ssl::error::stream_truncated ||
         error == beast::http::error::end_of_stream || error == beast::http::error::partial_message;
}

std::string socketFailure(const error_code& error, const Target& target) {
  return error.message() + " (" + target.host + ":" + target.port + ")";
}

std::string handshakeFailure(const error_code& error, SSL* ssl) {
  long verdict = SSL_get_verify_result(ssl);
  if (verdict != X509_V_OK) {
    return std::string("certificate verify failed: ") + X509_verify_cert_error_string(verdict);
  }
  if (closedEarly(error)) return "connection closed during the handshake";
  return error.message();
}

[[noreturn]] void failWhileTalking(const error_code& error) {
  if (closedEarly(error)) {
    throw HttpProtocolException("connection closed before the reply was complete");
  }
  if (error.category() ==
          beast::http::make_error_code(beast::http::error::bad_version).category() ||
      error.category() == ssl::error::get_stream_category() ||
      error.category() == asio::error::get_ssl_category()) {
    throw HttpProtocolException("malformed reply: " + error.message());
  }
  throw HttpSocketException(error.message());
}

template <class Stream>
asio::awaitable<std::shared_ptr<HttpResponse>> converse(Stream& stream, Request& message,
                                                        std::optional<std::uint64_t> maxBody) {
  auto [writeError, written] = co_await beast::http::async_write(stream, message, withError);
  if (writeError) failWhileTalking(writeError);

  beast::flat_buffer buffer;
  beast::http::response_parser<beast::http::string_body> parser;
  parser.skip(message.method() == beast::http::verb::head);
  if (maxBody) parser.body_limit(*maxBody);
  auto [readError, read] = co_await beast::http::async_read(stream, buffer, parser, withError);
  if (maxBody && readError == beast::http::error::body_limit) {
    throw HttpTooLargeException("reply body larger than " + std::to_string(*maxBody) + " bytes");
  }
  if (readError == ssl::error::stream_truncated && parser.is_header_done() && parser.need_eof()) {
    // Many servers end a body that runs to the end of the stream without TLS's close notice.
    readError = {};
    parser.put_eof(readError);
  }
  if (readError) failWhileTalking(readError);

  auto reply = parser.release();
  auto response = std::make_shared<HttpResponse>();
  response->status = static_cast<int>(reply.result_int());
  for (const auto& field : reply) {
    response->headers.emplace_back(field.name_string(), field.value());
  }
  response->body = std::move(reply.body());
  co_return response;
}

asio::awaitable<std::shared_ptr<HttpResponse>> exchange(std::shared_ptr<HttpClient::Impl> impl,
                                                        std::shared_ptr<Connection> connection,
                                                        Target target, Request message,
                                                        std::optional<std::uint64_t> maxBody) {
  auto [resolveError, endpoints] =
      co_await connection->resolver.async_resolve(target.host, target.port, withError);
  if (resolveError) throw HttpSocketException(socketFailure(resolveError, target));
  auto [connectError, endpoint] =
      co_await asio::async_connect(connection->socket, endpoints, withError);
  if (connectError) throw HttpSocketException(socketFailure(connectError, target));
  if (!target.tls) co_return co_await converse(connection->socket, message, maxBody);

  ssl::stream<tcp::socket&> stream(connection->socket, impl->tlsContext());
  checkPeerName(stream.native_handle(), target.host);
  auto [handshakeError] = co_await stream.async_handshake(ssl::stream_base::client, withError);
  if (handshakeError) {
    throw HttpTlsException(handshakeFailure(handshakeError, stream.native_handle()));
  }
  co_return co_await converse(stream, message, maxBody);
}

}  // namespace

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
}

HttpClient::~HttpClient() = default;

ui::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  Target target = parseTarget(request.url);
  Request message = makeMessage(target, request);
  auto connection = std::make_shared<Connection>(ui::ioContext(ui::Loop::current()));
  std::optional<net::TimeLimit> limit;
  if (request.timeLimit) {
    limit = net::TimeLimit{
        *request.timeLimit, [connection] { connection->close(); },
        [text = durationText(*request.timeLimit)] {
          return std::make_exception_ptr(HttpTimeoutException("no complete reply within " + text));
        }};
  }
  auto response = co_await net::runOnLoop(
      exchange(impl_, connection, std::move(target), std::move(message), request.maxBodyBytes),
      std::move(limit));
  co_return std::move(*response);
}

}  // namespace platform::http
