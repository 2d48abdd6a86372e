/*
 * Sends billing requests to one of two base addresses and turns the replies into JSON or a
 * BillingApiException. GETs pass through _sendGet, which joins a GET already running for the same
 * path. Until some base has answered below 500 a new GET goes to both bases at once; after that,
 * and for writes from the start, _send tries the kept base and turns to the other only when the
 * attempt throws an HTTP error. answeredBy is where that choice is stored, in _base and chosen_,
 * for later requests to read.
 */
#include "app/core/network/billing_api_service_transport.h"

#include <array>
#include <boost/json/parse.hpp>
#include <chrono>
#include <optional>
#include <utility>

#include "app/core/network/service_hosts.h"
#include "platform/http/body_text.h"
#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"

namespace app {
namespace {

namespace http = platform::http;
namespace json = boost::json;

// Applies to one attempt, not to the whole call: a race ends within 12 s, while _send can spend 12
// s on each base, 24 s in all. The timeout text in _mapNetErr spells the number out, so change
// both together.
constexpr auto kAttemptLimit = std::chrono::seconds(12);

bool isSuccess(int status) { return status >= 200 && status <= 299; }

std::string serverError(int status) { return "Ошибка сервера (" + std::to_string(status) + ")"; }

// Malformed or empty text gives none instead of an exception. The text "null" is valid JSON and
// gives a value, so callers still have to check its kind.
std::optional<json::value> parsed(const std::string& text) {
  boost::system::error_code error;
  json::value value = json::parse(text, error);
  if (error) return std::nullopt;
  return value;
}

}  // namespace

// Takes the first relay host, so that list must not be empty.
BillingApiConfig BillingApiConfig::fromBuild() {
  return {"https://" + std::string(service_hosts::kApiHost),
          "https://" + std::string(service_hosts::kRelayHosts.front()) + ":8443",
          {}};
}

// config_ is declared before http_ and _base and so is initialised first; they read the member
// because the parameter has been moved from by then. _base starts at the API base, which is why a
// write made before any GET goes there first.
BillingApiTransport::BillingApiTransport(BillingApiConfig config)
    : config_(std::move(config)), http_(config_.http), _base(config_.apiBase) {}

std::shared_ptr<BillingApiTransport> BillingApiTransport::create(BillingApiConfig config) {
  // The constructor is private, out of reach of std::make_shared. A shared_ptr must own the
  // object, since sending calls shared_from_this().
  return std::shared_ptr<BillingApiTransport>(new BillingApiTransport(std::move(config)));
}

std::shared_ptr<BillingApiTransport> BillingApiTransport::shared() {
  static const auto transport = create(BillingApiConfig::fromBuild());
  return transport;
}

// Callers that share one request each decode its response on their own.
ui::Task<json::object> BillingApiTransport::_get(std::string path) {
  HttpResponse response = co_await _sendGet(std::move(path));
  co_return _decode(response);
}

ui::Task<json::array> BillingApiTransport::_getList(std::string path, bool emptyIsList) {
  HttpResponse response = co_await _sendGet(std::move(path));
  // The status is checked before the body is read, so the server's own detail is dropped here: a
  // 500 with {"detail":"x"} reports only "Ошибка сервера (500)", where _get would report "x".
  if (!isSuccess(response.status))
    throw BillingApiException(serverError(response.status), response.status);
  std::string text = http::bodyText(response);
  // With emptyIsList false an empty body goes on to the parser, which rejects it, and ends as
  // JsonReadError.
  if (text.empty() && emptyIsList) co_return json::array();
  auto list = parsed(text);
  if (!list || !list->is_array()) {
    throw platform::JsonReadError(
        "reply", "expected list, got " + (list ? std::string(platform::jsonClassName(*list))
                                               : "text that is not JSON"));
  }
  co_return std::move(list->get_array());
}

ui::Task<json::object> BillingApiTransport::_post(std::string path, json::object body) {
  return sendObject("POST", std::move(path), std::move(body));
}

ui::Task<json::object> BillingApiTransport::_put(std::string path, json::object body) {
  return sendObject("PUT", std::move(path), std::move(body));
}

ui::Task<json::object> BillingApiTransport::_patch(std::string path, json::object body) {
  return sendObject("PATCH", std::move(path), std::move(body));
}

ui::Task<void> BillingApiTransport::_delete(std::string path) {
  // Named: GCC 12 mishandles temporaries that need destruction inside co_await operands.
  RequestMaker del = [](std::string url) { return http::HttpRequest{"DELETE", std::move(url)}; };
  HttpResponse response = co_await _send(std::move(del), std::move(path));
  // Narrower than isSuccess: a 202 counts as a failed deletion.
  if (response.status == 200 || response.status == 204) co_return;
  std::string detail = serverError(response.status);
  // The status text stands unless the body is a JSON object with a string "detail"; plain text or
  // a numeric detail leaves it in place.
  if (auto body = parsed(http::bodyText(response)); body && body->is_object()) {
    if (const auto* given = body->get_object().if_contains("detail"); given && given->is_string()) {
      detail = given->get_string();
    }
  }
  throw BillingApiException(detail, response.status);
}

ui::Task<json::object> BillingApiTransport::sendObject(std::string method, std::string path,
                                                       json::object body) {
  // The body is encoded once and kept in the closure. _send may call the maker a second time for
  // the other base, so method and text are copied into each request, not moved out.
  RequestMaker send = [method, text = platform::encodeJson(body)](std::string url) {
    return http::HttpRequest{method, std::move(url), {{"Content-Type", "application/json"}}, text};
  };
  HttpResponse response = co_await _send(std::move(send), std::move(path));
  co_return _decode(response);
}

json::object BillingApiTransport::_decode(const HttpResponse& response) {
  const int status = response.status;
  const std::string text = http::bodyText(response);
  // Handled before parsing, which would reject empty text: an empty 204 becomes an empty object,
  // an empty 500 an exception.
  if (text.empty()) {
    if (isSuccess(status)) return {};
    throw BillingApiException(serverError(status), status);
  }
  auto body = parsed(text);
  // Applies to successes too: a 200 with the body "[]" fails, and the raw text goes into the
  // message.
  if (!body || !body->is_object()) {
    throw BillingApiException("Сервер вернул " + std::to_string(status) + ": " + text, status);
  }
  if (isSuccess(status)) return std::move(body->get_object());
  const auto* detail = body->get_object().if_contains("detail");
  throw BillingApiException(
      detail && detail->is_string() ? std::string(detail->get_string()) : serverError(status),
      status);
}

ui::Future<BillingApiTransport::HttpResponse> BillingApiTransport::_sendGet(std::string path) {
  // The key is the whole path with its query, so only identical requests are joined. Those who
  // join also share a failure.
  if (auto found = _inFlightGets.find(path); found != _inFlightGets.end()) {
    return found->second.response;
  }
  RequestMaker get = [](std::string url) { return http::HttpRequest{"GET", std::move(url)}; };
  // Only GETs are raced, since a race delivers the request to both bases.
  auto response = ui::start(chosen_ ? _send(get, path) : _sendRaced(get, path));
  const std::uint64_t id = ++lastGetId_;
  // The entry goes once the response is there, so a later GET asks the server again. The id keeps
  // this callback from erasing a newer entry under the same path, and the weak pointer keeps it
  // from prolonging the transport's life.
  response.whenComplete([weak = weak_from_this(), path, id] {
    auto self = weak.lock();
    if (!self) return;
    auto found = self->_inFlightGets.find(path);
    if (found != self->_inFlightGets.end() && found->second.id == id) {
      self->_inFlightGets.erase(found);
    }
  });
  _inFlightGets.insert_or_assign(path, InFlight{id, response});
  return response;
}

ui::Task<BillingApiTransport::HttpResponse> BillingApiTransport::_sendRaced(RequestMaker make,
                                                                            std::string path) {
  // Held by shared_ptr because the slower branch can still be running after the winner's response
  // has been returned.
  struct Race {
    ui::Completer<HttpResponse> result;
    // Branches that have not yet ended without a winning answer; the one that brings it to 0
    // settles the result.
    int running = 2;
    std::optional<HttpResponse> serverError;
    std::exception_ptr lastFailure;
  };
  auto race = std::make_shared<Race>();
  const std::array<std::string, 2> bases = {config_.apiBase, config_.relayBase};
  for (const std::string& base : bases) {
    // Captures are copies: the losing branch outlasts this coroutine and its locals.
    ui::runToEnd([self = shared_from_this(), race, make, base, path]() -> ui::Task<void> {
      try {
        HttpResponse response = co_await self->attempt(make, base, path);
        // A late answer is dropped before answeredBy, so the loser cannot change the kept base.
        if (race->result.isCompleted()) co_return;
        // A 404 wins as well: it shows that the base works.
        if (response.status < 500) {
          self->answeredBy(base, response);
          race->result.complete(std::move(response));
          co_return;
        }
        // A broken base may answer 5xx fastest: the other base still has its chance.
        if (!race->serverError) race->serverError = std::move(response);
      } catch (...) {
        race->lastFailure = std::current_exception();
      }
      if (--race->running > 0 || race->result.isCompleted()) co_return;
      // A 5xx is preferred to a network failure because it has a status and perhaps a detail to
      // show. If both bases gave one, the first to arrive was kept.
      if (race->serverError) {
        race->result.complete(std::move(*race->serverError));
      } else {
        // With no server error stored, both branches threw, so lastFailure is set. Exceptions of
        // any type become BillingApiException here, unlike in _send.
        race->result.completeError(std::make_exception_ptr(_mapNetErr(race->lastFailure)));
      }
    });
  }
  co_return co_await race->result.future();
}

ui::Task<BillingApiTransport::HttpResponse> BillingApiTransport::_send(RequestMaker make,
                                                                       std::string path) {
  // Keeps the transport alive while the coroutine is suspended.
  auto self = shared_from_this();
  // Copied at the start, so another request that changes _base meanwhile does not disturb this
  // one. With the relay kept the order is relay, then API.
  const std::array<std::string, 2> order = {
      _base, _base == config_.apiBase ? config_.relayBase : config_.apiBase};
  std::optional<BillingApiException> failure;
  for (const std::string& base : order) {
    try {
      // Any response ends the loop, even a 500. Only an HttpException leads to the second base,
      // and then a write is sent again there.
      HttpResponse response = co_await attempt(make, base, path);
      answeredBy(base, response);
      co_return response;
    } catch (const http::HttpException&) {
      failure = _mapNetErr(std::current_exception());
    }
  }
  // Reached only after both attempts threw; the second one's failure is reported.
  throw *failure;
}

// Not a coroutine: the request is built before this returns, so the reference parameters are not
// needed afterwards.
ui::Task<BillingApiTransport::HttpResponse> BillingApiTransport::attempt(const RequestMaker& make,
                                                                         const std::string& base,
                                                                         const std::string& path) {
  http::HttpRequest request = make(base + path);
  request.timeLimit = kAttemptLimit;
  return http_.send(std::move(request));
}

void BillingApiTransport::answeredBy(const std::string& base, const HttpResponse& response) {
  // A 5xx says the base is broken, not that it is the one to keep.
  if (response.status >= 500) return;
  _base = base;
  // Not reset anywhere, so racing stops for good; _base can still move when the other base answers
  // in _send.
  chosen_ = true;
}

// Rethrows to choose a text by exception type. The specific types must stay ahead of
// std::exception, which would otherwise take them. A BillingApiException passes through unchanged;
// the mapped ones carry no status.
BillingApiException BillingApiTransport::_mapNetErr(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const http::HttpSocketException& e) {
    return BillingApiException(std::string("Нет сети: ") + e.what());
  } catch (const http::HttpTlsException& e) {
    return BillingApiException(std::string("TLS не установлен: ") + e.what());
  } catch (const http::HttpProtocolException& e) {
    return BillingApiException(std::string("Обрыв связи: ") + e.what());
  } catch (const http::HttpTimeoutException&) {
    return BillingApiException("Сервер не ответил за 12 с");
  } catch (const BillingApiException& e) {
    return e;
  } catch (const std::exception& e) {
    return BillingApiException(std::string("Сбой сети: ") + e.what());
  } catch (...) {
    return BillingApiException("Сбой сети: unknown failure");
  }
}

}  // namespace app
