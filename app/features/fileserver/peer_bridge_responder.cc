/*
 * Serves HTTP requests that arrive as frames over a peer link by repeating them to a server on
 * 127.0.0.1. onFrame turns a request head into an InFlight entry and starts proxy for it; later
 * body and end frames fill that entry and wake the coroutine, so the two sides meet in its queue.
 * proxy opens the local request, streams the body into it and sends the reply back as head, body
 * and end frames, or a failure frame if something throws. Frames are heard from start() on, and
 * stop() drops the requests still listed.
 */
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <deque>

#include "app/core/util/text.h"
#include "app/features/fileserver/peer_bridge.h"
#include "app/features/fileserver/relayed_body.h"
#include "app/features/fileserver/relayed_headers.h"
#include "platform/http/http_stream.h"

namespace app {

namespace {

using namespace std::chrono_literals;

constexpr auto kLocalConnectLimit = 10s;

bool leftOut(std::string_view lower) {
  return lower == "connection" || lower == "keep-alive" || lower == "upgrade" ||
         lower == "proxy-connection" || lower == "te" || lower == "transfer-encoding" ||
         lower == "host";
}

// A missing key and a value that is not a string both give an empty string, so callers cannot tell
// them apart.
std::string textOf(const boost::json::object& object, std::string_view key) {
  auto* value = object.if_contains(key);
  return value && value->is_string() ? std::string(value->as_string()) : std::string();
}

}  // namespace

// One request from its head on: its body streams to the local server as it comes.
struct PeerBridgeResponder::InFlight {
  std::uint32_t id = 0;
  boost::json::object head;
  std::deque<std::string> pieces;
  // Bytes held in pieces: onFrame adds to it, streaming takes away from it, and kBodyBacklog
  // bounds it.
  std::size_t queued = 0;
  bool ended = false;
  bool dropped = false;
  std::optional<ui::Completer<void>> waiter;
  std::shared_ptr<platform::http::HttpStreamExchange> local;

  void wake() {
    // The waiter is taken out before it is completed, so it completes once and a resumed proxy can
    // put a new one in its place.
    if (auto w = std::exchange(waiter, std::nullopt)) w->complete();
  }
  void drop() {
    // Set before wake(), because the resumed proxy looks at this flag to decide whether to go on.
    dropped = true;
    pieces.clear();
    queued = 0;
    if (local) local->abort();
    wake();
  }
};

PeerBridgeResponder::PeerBridgeResponder(std::shared_ptr<WebRtcPeerLink> link, int localPort)
    : link_(std::move(link)), localPort_(localPort) {}

PeerBridgeResponder::~PeerBridgeResponder() { stop(); }

void PeerBridgeResponder::start() {
  // The listener holds a weak pointer, so the subscription does not keep the responder alive. The
  // responder has to be owned by a shared_ptr, or lock() yields nothing and frames are ignored.
  std::weak_ptr<PeerBridgeResponder> weak = weak_from_this();
  subscription_ = link_->incoming().listen([weak](const std::string& message) {
    if (auto self = weak.lock()) self->onFrame(message);
  });
}

void PeerBridgeResponder::stop() {
  // Set first, so that a request failing because of the drop below sends no failure frame.
  stopped_ = true;
  subscription_.cancel();
  // The map is emptied before the drops, so a coroutine woken by one of them cannot change the map
  // being walked.
  for (auto& [id, request] : std::exchange(inFlight_, {})) request->drop();
}

void PeerBridgeResponder::send(RelayFrameType type, std::uint32_t id, std::string_view payload) {
  link_->send(encodeRelayFrame(type, id, payload));
}

// Body frames pass through here to wait for room on the link. The frame is taken by value because
// it has to outlive the wait; the request is a reference, kept alive by the shared pointer proxy
// holds. False means the caller should end without reporting anything.
ui::Task<bool> PeerBridgeResponder::sendWhenRoom(InFlight& request, std::string frame) {
  co_await link_->room();
  // Looked at after the wait, since the request or the link may have gone in the meantime.
  if (request.dropped || link_->closed()) {
    request.local->abort();
    co_return false;
  }
  link_->send(std::move(frame));
  co_return true;
}

void PeerBridgeResponder::onFrame(const std::string& message) {
  auto frame = decodeRelayFrame(message);
  if (!frame || stopped_) return;
  switch (static_cast<RelayFrameType>(frame->type)) {
    case RelayFrameType::requestHead: {
      boost::json::error_code error;
      auto head = boost::json::parse(frame->payload, error);
      if (error || !head.is_object()) {
        send(RelayFrameType::failure, frame->id, "bad request head");
        return;
      }
      // A head reusing a listed id replaces the earlier request. The count does not grow, so the
      // limit is not checked in that case.
      if (auto it = inFlight_.find(frame->id); it != inFlight_.end()) {
        it->second->drop();
        inFlight_.erase(it);
      } else if (inFlight_.size() >= kMaxInFlight) {
        send(RelayFrameType::failure, frame->id, "too many requests in progress");
        return;
      }
      auto request = std::make_shared<InFlight>();
      request->id = frame->id;
      request->head = std::move(head.as_object());
      // Listed before proxy starts, so body and end frames that follow find the entry.
      inFlight_[frame->id] = request;
      ui::runToEnd([self = shared_from_this(), request]() -> ui::Task<void> {
        co_await self->proxy(request);
      });
      return;
    }
    case RelayFrameType::requestBody: {
      auto it = inFlight_.find(frame->id);
      if (it == inFlight_.end() || it->second->ended || frame->payload.empty()) return;
      auto& request = *it->second;
      request.queued += frame->payload.size();
      // The new piece is counted before the check, so a backlog of exactly kBodyBacklog still
      // passes and one byte more ends the request.
      if (request.queued > kBodyBacklog) {
        send(RelayFrameType::failure, request.id, "request body not taken in time");
        request.drop();
        inFlight_.erase(it);
        return;
      }
      request.pieces.emplace_back(frame->payload);
      request.wake();
      return;
    }
    case RelayFrameType::requestEnd: {
      auto it = inFlight_.find(frame->id);
      if (it == inFlight_.end()) return;
      it->second->ended = true;
      it->second->wake();
      return;
    }
    default:
      return;
  }
}

ui::Task<void> PeerBridgeResponder::proxy(std::shared_ptr<InFlight> request) {
  std::optional<std::string> failure;
  try {
    auto path = textOf(request->head, "path");
    // The path is appended straight after the port, so it must not change the host:
    // "@example.org/a.txt" would turn the local address into user info for example.org.
    if (!validRelayedPath(path)) throw std::invalid_argument("bad request path");
    auto method = textOf(request->head, "method");
    // HTTP gives methods and header names the same token grammar, so one check does for both.
    if (!validHeaderName(method)) throw std::invalid_argument("bad request method");
    platform::http::StreamRequestHead head;
    head.method = method;
    head.url = "http://127.0.0.1:" + std::to_string(localPort_) + path;
    // Passed as the peer sent them, its credentials included: the server checks those as it
    // checks anyone's, and nothing is added here on the peer's behalf.
    platform::http::Headers declared;
    if (auto* headers = request->head.if_contains("headers"); headers && headers->is_object()) {
      for (const auto& [name, value] : headers->as_object()) {
        // A value that is not a string is passed as its JSON text: the number 5 becomes "5".
        auto text =
            value.is_string() ? std::string(value.as_string()) : boost::json::serialize(value);
        // Every header goes in here, even those skipped below, because declaredLength works on the
        // full list.
        declared.emplace_back(std::string(name), text);
        auto lower = asciiLowercase(name);
        if (leftOut(lower) || isHopByHop(lower) || !validHeaderName(name) ||
            !validHeaderValue(text)) {
          continue;
        }
        head.headers.emplace_back(std::string(name), std::move(text));
      }
    }
    // The local request opens once the body's first piece or its end is here: a body that has
    // already ended goes with its exact length, one without a declared length in chunks.
    while (!request->dropped && request->pieces.empty() && !request->ended) {
      request->waiter.emplace();
      co_await request->waiter->future();
    }
    if (request->dropped) co_return;
    head.bodyLength = declaredLength(declared);
    // Nothing has been taken from the queue yet, so queued is the whole body: pieces of 4096 and
    // 100 bytes give 4196, and no piece gives 0. This overrides a declared length.
    if (request->ended) head.bodyLength = request->queued;
    request->local =
        co_await platform::http::HttpStreamExchange::open(std::move(head), kLocalConnectLimit);
    InFlight& body = *request;
    if (!co_await streamRelayedBody(body, *request->local,
                                    [&body](std::size_t size) { body.queued -= size; })) {
      co_return;
    }
    co_await request->local->endBody();
    // The request is whole: a new head with its id starts another.
    if (auto it = inFlight_.find(request->id); it != inFlight_.end() && it->second == request) {
      inFlight_.erase(it);
    }
    auto reply = co_await request->local->readHead();
    boost::json::object headers;
    for (const auto& [name, value] : reply.headers) {
      auto lower = asciiLowercase(name);
      if (lower == "connection" || lower == "keep-alive" || lower == "upgrade" ||
          lower == "transfer-encoding") {
        continue;
      }
      // Repeated headers are joined, as a JSON object holds one value per name: "GET" and "PUT"
      // become "GET, PUT".
      if (auto* existing = headers.if_contains(name)) {
        *existing = std::string(existing->as_string()) + ", " + value;
      } else {
        headers[name] = value;
      }
    }
    if (request->dropped) co_return;
    send(RelayFrameType::responseHead, request->id,
         boost::json::serialize(
             boost::json::object{{"status", reply.status}, {"headers", std::move(headers)}}));
    // Pieces are gathered into whole frames: the local server's pieces are a few bytes larger
    // than a frame holds, and cutting each one would send a frame of those few bytes after
    // every full one.
    const std::size_t full = kRelayFrameHeader + kBridgePiece;
    auto frame = encodeRelayFrame(RelayFrameType::responseBody, request->id);
    frame.reserve(full);
    while (auto piece = co_await request->local->readBody()) {
      // If a frame held 100 payload bytes, pieces of 130 and 80 would send 100, keep 30, fill up
      // with 70 and send again, leaving 10 for after the loop.
      for (std::string_view rest = *piece; !rest.empty();) {
        auto take = std::min(rest.size(), full - frame.size());
        frame.append(rest.substr(0, take));
        rest.remove_prefix(take);
        // A frame that is not yet full means the piece is used up.
        if (frame.size() < full) break;
        auto whole = std::move(frame);
        frame = encodeRelayFrame(RelayFrameType::responseBody, request->id);
        frame.reserve(full);
        if (!co_await sendWhenRoom(*request, std::move(whole))) co_return;
      }
    }
    // A frame no longer than its header carries no payload, which is the case after an empty body
    // or one that filled its last frame exactly.
    if (frame.size() > kRelayFrameHeader && !co_await sendWhenRoom(*request, std::move(frame))) {
      co_return;
    }
    send(RelayFrameType::responseEnd, request->id);
    co_return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (request->local) request->local->abort();
  if (auto it = inFlight_.find(request->id); it != inFlight_.end() && it->second == request) {
    inFlight_.erase(it);
  }
  // Each path through the try block returns, so failure holds a text here. This frame may also
  // follow a response head already sent, when reading the local body fails midway.
  if (!request->dropped && !stopped_) send(RelayFrameType::failure, request->id, *failure);
}

}  // namespace app
