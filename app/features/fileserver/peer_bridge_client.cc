/*
 * Carries HTTP requests from a loopback server over the link and brings the answers back. `serve`
 * runs once per request: it takes an id, sends the head, body and end as frames, then drains that
 * request's queue of answer events and writes them to the local caller. `onFrame` is the other
 * half, finding the queue by id in the shared `pending_` map and pushing to it, which wakes the
 * handler. An entry leaves the map once its answer has ended or failed, so later frames with that
 * id are dropped.
 */
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <deque>
#include <span>

#include "app/core/util/text.h"
#include "app/features/fileserver/peer_bridge.h"
#include "app/features/fileserver/relayed_headers.h"
#include "platform/http/http_server.h"
#include "ui/loop/future.h"

namespace app {

namespace {

using platform::http::ServerExchange;
using platform::http::ServerHeaders;

// These headers concern a single connection, and `host` names the loopback server. The caller must
// pass the name in lowercase.
bool leftOutOfRequest(std::string_view lower) {
  return lower == "connection" || lower == "keep-alive" || lower == "upgrade" ||
         lower == "proxy-connection" || lower == "te" || lower == "transfer-encoding" ||
         lower == "host";
}

// `content-length` is dropped here because `serve` hands the length to `sendHead` separately.
bool leftOutOfAnswer(std::string_view lower) {
  return lower == "connection" || lower == "keep-alive" || lower == "upgrade" ||
         lower == "transfer-encoding" || lower == "content-length";
}

// A repeated name becomes one comma-separated value, since a JSON object holds each key once: `a`
// and then `b` give `a, b`.
boost::json::object joinedHeaders(const ServerHeaders& headers) {
  boost::json::object joined;
  for (const auto& [name, value] : headers) {
    if (leftOutOfRequest(asciiLowercase(name))) continue;
    if (auto* existing = joined.if_contains(name)) {
      *existing = std::string(existing->as_string()) + ", " + value;
    } else {
      joined[name] = value;
    }
  }
  return joined;
}

}  // namespace

// What the peer answered, in order, until the request's handler writes it out.
struct PeerBridgeClient::Pending {
  struct Event {
    RelayFrameType type;
    std::string payload;
  };
  std::deque<Event> events;
  // Payload bytes now in `events`: `push` adds them and `serve` takes them off as it pops.
  std::size_t backlog = 0;
  bool failed = false;
  std::optional<ui::Completer<void>> waiter;

  void push(RelayFrameType type, std::string payload) {
    backlog += payload.size();
    events.push_back({type, std::move(payload)});
    // The waiter is taken out before it is completed, so it completes only once and the handler
    // can set a new one.
    if (auto wake = std::exchange(waiter, std::nullopt)) wake->complete();
  }
  // Only the first failure counts. It queues behind the pieces already received, which are
  // therefore handled first.
  void fail(std::string text) {
    if (failed) return;
    failed = true;
    push(RelayFrameType::failure, std::move(text));
  }
};

PeerBridgeClient::PeerBridgeClient(std::shared_ptr<WebRtcPeerLink> link) : link_(std::move(link)) {}

PeerBridgeClient::~PeerBridgeClient() { stop(); }

std::string PeerBridgeClient::baseUrl() const {
  return server_ ? "http://127.0.0.1:" + std::to_string(server_->port()) + "/" : "";
}

std::string PeerBridgeClient::start() {
  if (server_) return baseUrl();
  // The server's handler and the link's listeners hold the client weakly, so neither keeps it
  // alive. This needs the client to be owned by a `shared_ptr`.
  std::weak_ptr<PeerBridgeClient> weak = weak_from_this();
  server_ = std::make_unique<platform::http::HttpServer>(
      "127.0.0.1", 0, [weak](ServerExchange& exchange) -> ui::Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        co_await self->serve(exchange);
      });
  subscription_ = link_->incoming().listen(
      [weak](const std::string& message) {
        if (auto self = weak.lock()) self->onFrame(message);
      },
      [weak](std::exception_ptr) {
        if (auto self = weak.lock()) self->failAll();
      },
      [weak] {
        if (auto self = weak.lock()) self->failAll();
      });
  return baseUrl();
}

// Failing the requests first wakes handlers that wait for an answer, so that they can wind down. A
// repeated call finds no server and has nothing to shut down.
ui::Future<void> PeerBridgeClient::stop() {
  failAll();
  subscription_.cancel();
  // Open connections are cut; the server goes once they have wound down.
  auto server = std::shared_ptr<platform::http::HttpServer>(std::move(server_));
  // The server travels as a parameter, not a capture: the coroutine keeps its parameters, while
  // the lambda object is gone after this statement.
  return ui::runToEnd([](std::shared_ptr<platform::http::HttpServer> server) -> ui::Task<void> {
    if (server) co_await server->shutdown();
  }(std::move(server)));
}

void PeerBridgeClient::failAll() {
  // The map is emptied before the walk, so a handler that erases its id cannot disturb the
  // iteration.
  for (auto& [id, pending] : std::exchange(pending_, {})) pending->fail(kBridgeClosedText);
}

void PeerBridgeClient::onFrame(const std::string& message) {
  auto frame = decodeRelayFrame(message);
  if (!frame) return;
  auto it = pending_.find(frame->id);
  if (it == pending_.end()) return;
  // This copy keeps the entry usable after it is erased from the map below.
  auto pending = it->second;
  switch (static_cast<RelayFrameType>(frame->type)) {
    case RelayFrameType::responseHead:
    case RelayFrameType::responseBody:
      pending->push(static_cast<RelayFrameType>(frame->type), std::string(frame->payload));
      // Exactly 8 MiB waiting is still accepted; one byte more fails the request.
      if (pending->backlog > kAnswerBacklog) {
        pending_.erase(it);
        pending->fail("ответ соседа не забирают");
      }
      return;
    case RelayFrameType::responseEnd:
      pending_.erase(it);
      pending->push(RelayFrameType::responseEnd, {});
      return;
    case RelayFrameType::failure:
      pending_.erase(it);
      pending->fail(std::string(frame->payload));
      return;
    default:
      return;
  }
}

ui::Task<void> PeerBridgeClient::serve(ServerExchange& exchange) {
  auto self = shared_from_this();
  const auto id = nextId_++;
  auto pending = std::make_shared<Pending>();
  pending_[id] = pending;
  // However the handler ends, a cut local caller included, the id goes.
  std::shared_ptr<void> forget(nullptr, [this, id](void*) { pending_.erase(id); });
  try {
    boost::json::object head{{"method", std::string(exchange.method())},
                             {"path", std::string(exchange.target())},
                             {"headers", joinedHeaders(exchange.headers())}};
    link_->send(encodeRelayFrame(RelayFrameType::requestHead, id, boost::json::serialize(head)));
    // The answer is not written until the whole body has been sent; frames arriving meanwhile
    // queue up and count towards `kAnswerBacklog`.
    for (;;) {
      // The body is read straight into its frame, behind the header.
      auto frame = encodeRelayFrame(RelayFrameType::requestBody, id);
      // Sized for a full piece before the span is taken, as resizing may move the buffer. A read
      // of 1000 bytes then trims the frame to the header plus 1000.
      frame.resize(kRelayFrameHeader + kBridgePiece);
      std::span<char> behindHeader{frame.data() + kRelayFrameHeader, kBridgePiece};
      auto got = co_await exchange.readBody(behindHeader);
      if (got == 0) break;
      frame.resize(kRelayFrameHeader + got);
      co_await link_->room();
      // Checked after the wait, during which the link may have closed.
      if (link_->closed()) throw std::runtime_error(kBridgeClosedText);
      link_->send(std::move(frame));
    }
    link_->send(encodeRelayFrame(RelayFrameType::requestEnd, id));
  } catch (const std::exception& e) {
    // A failed send becomes a queued event, so the loop below reports it the same way as a failure
    // from the peer.
    pending_.erase(id);
    pending->fail(e.what());
  }

  // The answer, as it comes.
  bool headSent = false;
  for (;;) {
    if (pending->events.empty()) {
      // Nothing suspends between the emptiness check and setting the waiter, so no event on this
      // loop slips in unnoticed.
      pending->waiter.emplace();
      co_await pending->waiter->future();
      continue;
    }
    auto event = std::move(pending->events.front());
    pending->events.pop_front();
    pending->backlog -= event.payload.size();
    switch (event.type) {
      case RelayFrameType::responseHead: {
        if (headSent) break;
        boost::json::error_code error;
        auto parsed = boost::json::parse(event.payload, error);
        if (error || !parsed.is_object()) {
          pending->fail("ответ соседа не читается");
          pending_.erase(id);
          break;
        }
        auto& answer = parsed.as_object();
        // Stays 200 when the status is missing, not a number or outside 100 to 599: 404 is kept,
        // 700 becomes 200.
        int status = 200;
        if (auto* value = answer.if_contains("status"); value && value->is_number()) {
          auto number = value->to_number<double>();
          if (number >= 100 && number <= 599) status = static_cast<int>(number);
        }
        ServerHeaders headers;
        // Keeps the unfiltered headers, because `declaredLength` needs those that
        // `leftOutOfAnswer` removes.
        platform::http::Headers all;
        if (auto* given = answer.if_contains("headers"); given && given->is_object()) {
          for (const auto& [name, value] : given->as_object()) {
            auto text =
                value.is_string() ? std::string(value.as_string()) : boost::json::serialize(value);
            all.emplace_back(std::string(name), text);
            if (leftOutOfAnswer(asciiLowercase(name)) || !validHeaderName(name) ||
                !validHeaderValue(text)) {
              continue;
            }
            headers.emplace_back(std::string(name), std::move(text));
          }
        }
        headSent = true;
        if (auto length = declaredLength(all)) {
          co_await exchange.sendHead(status, std::move(headers), *length);
        } else {
          // Without a declared length, closing the connection is what marks the end of the body.
          co_await exchange.sendHeadUntilClose(status, std::move(headers));
        }
        break;
      }
      case RelayFrameType::responseBody:
        // Body pieces that come before a head are discarded.
        if (headSent) co_await exchange.writeBody(event.payload);
        break;
      case RelayFrameType::responseEnd:
        co_return;
      case RelayFrameType::failure: {
        // Once the head is out the status cannot change: the connection is cut instead.
        if (headSent) throw platform::http::HttpConnectionError(event.payload);
        ServerHeaders plain{{"content-type", "text/plain; charset=utf-8"}};
        co_await exchange.respond(502, std::move(plain), event.payload);
        co_return;
      }
      default:
        break;
    }
  }
}

}  // namespace app
