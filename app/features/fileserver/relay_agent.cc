#include "app/features/fileserver/relay_agent.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <deque>
#include <map>

#include "app/core/diagnostics/fd_exhaustion.h"
#include "app/core/util/base64.h"
#include "app/core/util/text.h"
#include "app/core/webdav/dav_path.h"
#include "app/features/fileserver/relay_agent_core.h"
#include "app/features/fileserver/relay_frame.h"
#include "app/features/fileserver/relayed_body.h"
#include "app/features/fileserver/relayed_headers.h"
#include "platform/http/http_stream.h"
#include "platform/http/websocket_client.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"

namespace app {

namespace {

using namespace std::chrono_literals;
using platform::http::WebSocketClient;

constexpr auto kConnectLimit = 20s;
constexpr auto kPingInterval = 30s;
constexpr auto kLocalConnectLimit = 10s;
// Applies to an open socket that has delivered no message for this long, whereas kDeadAfter
// applies when there is no socket and an attempt drags on.
constexpr auto kStaleAfter = 240s;
constexpr auto kDeadAfter = 60s;
constexpr auto kRetryWhileConnecting = 5s;
// A connection that lasted at least this long puts the retry delay back to kMinDelayMs; shorter
// ones let it keep growing, so a relay that accepts and soon hangs up is not retried every second.
constexpr auto kLongConnection = 35s;
constexpr int kMinDelayMs = 1000;
constexpr int kMaxDelayMs = 30000;

// Bounds of what the agent holds of request bodies: a request's local upload begins once its
// body passes kOpenAt or its end arrives (so small bodies go with their exact length); the
// socket is not read on while a request holds more than kPerRequest or all hold more than
// kAllRequests, at most kStallLimit, after which the request that holds the most fails.
constexpr std::size_t kOpenAt = 256 * 1024;
constexpr std::size_t kPerRequest = 1 << 20;
// Reached even when no request passes its own limit: nine requests holding 1,000,000 bytes each
// make 9,000,000, above 8,388,608, though each is below 1,048,576.
constexpr std::size_t kAllRequests = 8 << 20;
constexpr auto kStallLimit = 30s;
// Heads without an end beyond this many are refused: each pending one may hold a connection
// to the local server.
constexpr std::size_t kMaxPending = 256;

ui::TimePoint now() { return ui::Loop::current().now(); }

// Splits a Connection header value into lowercase names, so "close, X-Foo" gives "close" and
// "x-foo". Empty items are skipped. The loop ends because start becomes size + 1 after the last
// item.
std::vector<std::string> namedInConnection(std::string_view value) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= value.size()) {
    auto end = value.find(',', start);
    if (end == std::string_view::npos) end = value.size();
    auto name = asciiLowercase(trimText(value.substr(start, end - start)));
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  return names;
}

// A member of the wrong JSON type counts as absent and gives the fallback, so a numeric "method"
// is replayed as GET.
std::string textMember(const boost::json::object& object, std::string_view key,
                       std::string fallback) {
  auto* value = object.if_contains(key);
  return value && value->is_string() ? std::string(value->as_string()) : fallback;
}

std::string basicAuthorization(std::string_view user, std::string_view password) {
  return "Basic " + encodeBase64(std::string(user) + ":" + std::string(password));
}

// The pointer refers into head and is valid only while head lives unchanged; null stands for both
// missing headers and headers that are not an object.
const boost::json::object* headersOf(const boost::json::object& head) {
  auto* headers = head.if_contains("headers");
  return headers && headers->is_object() ? &headers->as_object() : nullptr;
}

}  // namespace

// --- requests -----------------------------------------------------------------------------

platform::http::Headers RemoteAccessAgent::Core::localHeaders(const RelayedRequest& request,
                                                              std::string& prefix) const {
  platform::http::Headers relayed;
  std::vector<std::string> dropped;
  if (auto* headers = headersOf(request.head)) {
    for (const auto& [name, value] : *headers) {
      // Values that are not strings are passed on as their JSON text, so the number 5 becomes "5".
      std::string text =
          value.is_string() ? std::string(value.as_string()) : boost::json::serialize(value);
      if (asciiLowercase(name) == "connection") {
        for (auto& named : namedInConnection(text)) dropped.push_back(named);
      }
      relayed.emplace_back(std::string(name), std::move(text));
    }
  }
  prefix = textMember(request.head, "prefix", "");
  bool shareAuth = !config.authUser.empty();
  platform::http::Headers out;
  for (auto& [name, value] : relayed) {
    auto lower = asciiLowercase(name);
    // Names starting with x-skelvan- are dropped here, so those the local server sees come from
    // this agent's configuration below and not from the relayed request. Likewise a relayed
    // authorization gives way to the share's own credentials when authUser is set.
    if (isHopByHop(lower) || lower.starts_with("x-skelvan-") ||
        (shareAuth && lower == "authorization") ||
        (!prefix.empty() && lower == "x-forwarded-prefix") ||
        std::find(dropped.begin(), dropped.end(), lower) != dropped.end() ||
        !validHeaderName(name) || !validHeaderValue(value)) {
      continue;
    }
    out.emplace_back(std::move(name), std::move(value));
  }
  if (!prefix.empty() && validHeaderValue(prefix)) out.emplace_back("X-Forwarded-Prefix", prefix);
  if (!config.baseSubpath.empty()) {
    out.emplace_back("X-Skelvan-Base", webdav::encodeUriComponent(config.baseSubpath));
  }
  if (config.readOnly) out.emplace_back("X-Skelvan-Readonly", "1");
  if (!config.slotAddress.empty()) out.emplace_back("X-Skelvan-Slot-Addr", config.slotAddress);
  if (shareAuth) {
    out.emplace_back("authorization", basicAuthorization(config.authUser, config.authPass));
    out.emplace_back("X-Skelvan-Share", "1");
  }
  return out;
}

// Queues a frame without waiting and ignores write errors, so callers learn nothing about
// delivery. The parameter hides the member of the same name, hence this->socket: a frame meant for
// a replaced connection is discarded, since its request id would mean nothing on the new one.
void RemoteAccessAgent::Core::send(const std::shared_ptr<WebSocketClient>& socket,
                                   RelayFrameType type, std::uint32_t id,
                                   std::string_view payload) {
  if (!socket || socket != this->socket) return;
  ui::runToEnd([socket, bytes = encodeRelayFrame(type, id, payload)]() -> ui::Task<void> {
    try {
      co_await socket->send(bytes);
    } catch (...) {
    }
  });
}

// Waits until the frame is written, so that a slow relay holds the local reply back.
ui::Task<bool> RemoteAccessAgent::Core::sendAndWait(std::shared_ptr<WebSocketClient> socket,
                                                    RelayFrameType type, std::uint32_t id,
                                                    std::string payload) {
  if (!socket || socket != this->socket) co_return false;
  try {
    co_await socket->send(encodeRelayFrame(type, id, payload));
  } catch (...) {
    co_return false;
  }
  co_return true;
}

// The slot is emptied before the waiter is completed, so one waiter is completed at most once and
// the slot is free for the next wait.
void RemoteAccessAgent::Core::wake(RelayedRequest& request) {
  if (auto waiter = std::exchange(request.waiter, std::nullopt)) waiter->complete();
}

// Both counters must fall together, and bytes must not exceed request.queued, as the unsigned
// counts would wrap around. Completing drained lets holdBack check its limits again.
void RemoteAccessAgent::Core::release(RelayedRequest& request, std::size_t bytes) {
  request.queued -= bytes;
  queuedAll -= bytes;
  if (auto waiter = std::exchange(drained, std::nullopt)) waiter->complete();
}

// The dropped mark is set before the waiter is woken, so the upload finds it when it resumes.
// Calling this twice does no harm to the counters: the first call brings queued to zero, and the
// second releases nothing.
void RemoteAccessAgent::Core::abandon(RelayedRequest& request) {
  request.dropped = true;
  release(request, request.queued);
  request.pieces.clear();
  wake(request);
}

// A request whose upload began before its end arrived is in both containers and is abandoned
// twice, which the zeroed queue allows. Both containers are emptied before the first waiter is
// woken.
void RemoteAccessAgent::Core::dropAll() {
  for (auto& [id, request] : std::exchange(pending, {})) abandon(*request);
  for (auto& request : std::exchange(forwarding, {})) abandon(*request);
}

// Called for each body piece past kOpenAt and again at the request's end, so started keeps it to
// one upload. The coroutine holds the core and the request alive until forward returns; forward
// reports its errors itself, so the erase is reached.
void RemoteAccessAgent::Core::startForward(const std::shared_ptr<RelayedRequest>& request) {
  if (request->started) return;
  request->started = true;
  forwarding.push_back(request);
  ui::runToEnd([self = shared_from_this(), request]() -> ui::Task<void> {
    co_await self->forward(request);
    std::erase(self->forwarding, request);
  });
}

// Runs one request from start to finish: opens the local exchange, streams the body, then sends
// the reply as a head frame, body frames and an end frame. An exception on the way becomes a
// failure frame instead.
ui::Task<void> RemoteAccessAgent::Core::forward(std::shared_ptr<RelayedRequest> request) {
  if (request->dropped) co_return;
  std::shared_ptr<platform::http::HttpStreamExchange> local;
  std::optional<std::string> failure;
  try {
    std::string prefix;
    platform::http::StreamRequestHead head;
    head.method = textMember(request->head, "method", "GET");
    auto path = textMember(request->head, "path", "/");
    // Anything but a path could name another host or smuggle a second request line.
    if (!validRelayedPath(path)) {
      throw std::invalid_argument("bad request path");
    }
    head.url = "http://127.0.0.1:" + std::to_string(config.localPort) + path;
    head.headers = localHeaders(*request, prefix);
    // With the end already here the queue holds the complete body, so its size is the exact
    // length: a body of three 1,000-byte pieces is sent as 3,000. Otherwise the length comes from
    // what the relayed headers declare.
    if (request->ended) {
      head.bodyLength = request->queued;
    } else if (auto* headers = headersOf(request->head)) {
      platform::http::Headers declared;
      for (const auto& [name, value] : *headers) {
        if (value.is_string()) declared.emplace_back(name, value.as_string());
      }
      head.bodyLength = declaredLength(declared);
    }
    local = co_await platform::http::HttpStreamExchange::open(std::move(head), kLocalConnectLimit);
    RelayedRequest& body = *request;
    // Each size reported back by the streaming is released from the budgets, which is what lets
    // holdBack resume reading the socket.
    if (!co_await streamRelayedBody(body, *local,
                                    [this, &body](std::size_t size) { release(body, size); })) {
      local->abort();
      co_return;
    }
    co_await local->endBody();
    auto reply = co_await local->readHead();
    boost::json::object headers;
    for (const auto& [name, value] : reply.headers) {
      auto lower = asciiLowercase(name);
      // These two describe the connection to the local server, while the reply travels on in relay
      // frames.
      if (lower == "transfer-encoding" || lower == "connection") continue;
      if (auto* existing = headers.if_contains(name)) {
        *existing = std::string(existing->as_string()) + "," + value;
      } else {
        headers[name] = value;
      }
    }
    auto socket = request->socket;
    boost::json::object replyHead{{"status", reply.status}, {"headers", std::move(headers)}};
    // A false result means nobody is left to read the reply on this connection, so the local
    // exchange is aborted rather than read to its end.
    if (!co_await sendAndWait(socket, RelayFrameType::responseHead, request->id,
                              boost::json::serialize(replyHead))) {
      local->abort();
      co_return;
    }
    while (auto piece = co_await local->readBody()) {
      if (!co_await sendAndWait(socket, RelayFrameType::responseBody, request->id,
                                std::move(*piece))) {
        local->abort();
        co_return;
      }
    }
    send(socket, RelayFrameType::responseEnd, request->id);
    co_return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "request failed";
  }
  // Still null when the path was refused or the local connection could not be opened.
  if (local) local->abort();
  // A dropped request stays silent: its id may already belong to a newer request, which the frame
  // would wrongly fail.
  if (!request->dropped) send(request->socket, RelayFrameType::failure, request->id, *failure);
}

// --- frames -------------------------------------------------------------------------------

void RemoteAccessAgent::Core::dispatch(std::uint8_t type, std::uint32_t id,
                                       std::string_view payload) {
  switch (static_cast<RelayFrameType>(type)) {
    case RelayFrameType::requestHead: {
      boost::json::error_code error;
      auto head = boost::json::parse(payload, error);
      if (error || !head.is_object()) return;
      // A second head with an id still pending replaces the first request. That frees a place, so
      // the limit is checked only for new ids.
      if (auto found = pending.find(id); found != pending.end()) {
        abandon(*found->second);
        pending.erase(found);
      } else if (pending.size() + forwarding.size() >= kMaxPending && !evictOldestPending()) {
        send(socket, RelayFrameType::failure, id, "too many requests in progress");
        return;
      }
      auto request = std::make_shared<RelayedRequest>();
      request->id = id;
      request->sequence = ++sequence;
      request->head = std::move(head.as_object());
      request->socket = socket;
      pending[id] = std::move(request);
      return;
    }
    case RelayFrameType::requestBody: {
      auto found = pending.find(id);
      if (found == pending.end() || payload.empty()) return;
      auto& request = found->second;
      if (request->dropped) return;
      request->pieces.emplace_back(payload);
      request->queued += payload.size();
      queuedAll += payload.size();
      wake(*request);
      // The upload starts with the piece that reaches the threshold: with pieces of 65,536 bytes
      // that is the fourth, at 262,144. The request stays in pending so that later pieces still
      // find it.
      if (request->queued >= kOpenAt) startForward(request);
      return;
    }
    case RelayFrameType::requestEnd: {
      auto found = pending.find(id);
      if (found == pending.end()) return;
      // The pointer is moved out first because erasing the entry would otherwise release the
      // request.
      auto request = std::move(found->second);
      pending.erase(found);
      // Must be set before waking and starting: a waiting upload has to see that no more pieces
      // will come, and a new one reads it to choose the exact body length.
      request->ended = true;
      wake(*request);
      startForward(request);
      return;
    }
    case RelayFrameType::wake: {
      auto from = std::string(payload);
      // A wake carrying this device's own id is ignored, so the device does not react to its own
      // notice.
      if (from != config.deviceId && config.onWake) config.onWake();
      return;
    }
    case RelayFrameType::p2pSignal: {
      boost::json::error_code error;
      auto signal = boost::json::parse(payload, error);
      if (error || !signal.is_object()) return;
      if (config.onP2pSignal) config.onP2pSignal(signal.as_object());
      return;
    }
    default:
      return;
  }
}

void RemoteAccessAgent::Core::onMessage(bool binary, std::string_view bytes) {
  // Updated before any check, so text messages and undecodable frames also count as signs of life
  // for looksStale.
  lastMessage = now();
  if (!binary) return;
  auto frame = decodeRelayFrame(bytes);
  if (!frame) return;
  dispatch(frame->type, frame->id, frame->payload);
}

// The oldest head whose upload has not begun makes room for a new one: a relay that sends
// heads without ends costs only those requests.
bool RemoteAccessAgent::Core::evictOldestPending() {
  // The map is ordered by the relay's ids, which say nothing about age, so the search compares the
  // agent's own sequence numbers. It finds nothing when each pending request has already started.
  auto oldest = pending.end();
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (!it->second->started &&
        (oldest == pending.end() || it->second->sequence < oldest->second->sequence)) {
      oldest = it;
    }
  }
  if (oldest == pending.end()) return false;
  // The failure frame goes out first, as it needs the id and socket of the entry about to be
  // erased.
  send(oldest->second->socket, RelayFrameType::failure, oldest->first,
       "too many requests in progress");
  abandon(*oldest->second);
  pending.erase(oldest);
  return true;
}

// Gives a borrowed pointer, valid while pending or forwarding still holds the request, or null
// when no request is left undropped. On a tie the first one found wins.
RemoteAccessAgent::Core::RelayedRequest* RemoteAccessAgent::Core::heaviest() {
  RelayedRequest* most = nullptr;
  auto consider = [&](RelayedRequest& request) {
    if (!request.dropped && (!most || request.queued > most->queued)) most = &request;
  };
  for (auto& [id, request] : pending) consider(*request);
  for (auto& request : forwarding) consider(*request);
  return most;
}

// The socket is not read on while the local uploads are behind.
ui::Task<void> RemoteAccessAgent::Core::holdBack() {
  auto over = [this] {
    if (queuedAll > kAllRequests) return true;
    auto* most = heaviest();
    return most && most->queued > kPerRequest;
  };
  auto deadline = now() + std::chrono::duration_cast<ui::Duration>(kStallLimit);
  while (over()) {
    if (now() >= deadline) {
      if (auto* most = heaviest()) {
        send(most->socket, RelayFrameType::failure, most->id, "request body not taken in time");
        abandon(*most);
        // The id alone is not enough: the heaviest request may have left pending already and its
        // id may have been taken by a newer one, which must stay.
        if (auto it = pending.find(most->id); it != pending.end() && it->second.get() == most) {
          pending.erase(it);
        }
      }
      continue;
    }
    // A new completer is needed each round because release uses up the previous one; a timeout
    // clears it, and the next round then acts on the deadline.
    drained.emplace();
    try {
      co_await ui::timeout(drained->future(), deadline - now());
    } catch (const ui::TimeoutException&) {
      drained.reset();
    }
  }
}

// --- connection ---------------------------------------------------------------------------

void RemoteAccessAgent::Core::connect() {
  if (!isRunning || socket) return;
  if (connecting) {
    reconnectTimer.cancel();
    // The timer holds only a weak reference, so a waiting reconnect does not keep the core alive.
    reconnectTimer = ui::Timer::oneShot(kRetryWhileConnecting, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->connect();
    });
    return;
  }
  connecting = true;
  attemptStart = now();
  ui::runToEnd([self = shared_from_this()]() -> ui::Task<void> {
    bool failed = false;
    try {
      co_await self->connectOnce();
    } catch (...) {
      // connectOnce schedules the retry itself for a relay that fails to connect; this covers
      // exceptions that escape it, such as one thrown by a configured callback.
      failed = true;
    }
    self->connecting = false;
    self->attemptStart.reset();
    if (failed) self->scheduleReconnect();
  });
}

// Flags are sent only when they differ from the default: share when set, sync when switched off.
// Empty optional texts are left out.
std::string RemoteAccessAgent::Core::query() const {
  std::string text = "token=" + encodeQueryComponent(config.token);
  if (!config.deviceId.empty()) text += "&device=" + encodeQueryComponent(config.deviceId);
  if (!config.name.empty()) text += "&name=" + encodeQueryComponent(config.name);
  if (!config.lang.empty()) text += "&lang=" + encodeQueryComponent(config.lang);
  if (config.share) text += "&share=1";
  if (!config.syncEnabled) text += "&sync=0";
  return text;
}

ui::Task<void> RemoteAccessAgent::Core::connectOnce() {
  // The list is ranked anew only after each entry has failed. With three relays, failures move
  // position through 0, 1 and 2, and at 3 the ranking is rebuilt and starts at 0.
  if (ranked.empty() || position >= ranked.size()) {
    ranked = orderedRelays(config.relays, config.preferredRelay);
    position = 0;
  }
  if (ranked.empty()) {
    scheduleReconnect();
    co_return;
  }
  auto relay = ranked[position];
  std::shared_ptr<WebSocketClient> opened;
  try {
    platform::http::WebSocketOptions options;
    options.trustedCaPem = transport.trustedCaPem;
    options.connectLimit = std::chrono::duration_cast<ui::Duration>(kConnectLimit);
    options.pingInterval = std::chrono::duration_cast<ui::Duration>(kPingInterval);
    opened = co_await WebSocketClient::connect("wss://" + relay + "/fs-agent?" + query(), options);
  } catch (...) {
    FdExhaustion::shared().noteIf(std::current_exception(), "RemoteAccessAgent._connectOnce");
  }
  // The agent may have been stopped while the connection was being opened, so even a successful
  // socket is closed then; scheduleReconnect does nothing in that case.
  if (!opened || !isRunning) {
    if (opened) opened->close();
    ++position;
    const auto& preferred = config.preferredRelay;
    if (preferred && !preferred->empty() && relay == *preferred) {
      ++preferredFailures;
      // Reported once, at the second failure of the preferred relay since the last success.
      // Connecting to any relay in the list clears the count and triggers onRelayReachable if a
      // report was made.
      if (preferredFailures >= 2 && !reportedUnreachable) {
        reportedUnreachable = true;
        if (config.onRelayUnreachable) config.onRelayUnreachable(relay);
      }
    }
    scheduleReconnect();
    co_return;
  }
  if (socket) {
    // A kick started another attempt meanwhile, and it won.
    opened->close();
    co_return;
  }
  socket = opened;
  connectedAt = now();
  // Staleness is counted from the connection, not from the last message of an earlier socket.
  lastMessage = connectedAt;
  position = 0;
  current = relay;
  preferredFailures = 0;
  if (std::exchange(reportedUnreachable, false) && config.onRelayReachable) {
    config.onRelayReachable();
  }
  if (config.onRelay) config.onRelay(relay);
  if (config.onConnected) config.onConnected();
  // Listening runs on its own so that this attempt can end and connecting be cleared while the
  // socket stays open.
  ui::runToEnd(
      [self = shared_from_this(), opened]() -> ui::Task<void> { co_await self->listen(opened); });
}

// A null message and an exception both mean the connection has ended. If the member no longer
// refers to this socket, someone else has replaced it, and this loop leaves without touching the
// new connection.
ui::Task<void> RemoteAccessAgent::Core::listen(std::shared_ptr<WebSocketClient> mine) {
  for (;;) {
    std::optional<platform::http::WebSocketMessage> message;
    try {
      message = co_await mine->receive();
    } catch (...) {
    }
    if (!message || socket != mine) break;
    onMessage(message->binary, message->bytes);
    co_await holdBack();
  }
  if (socket == mine) onClosed();
}

// The member is cleared before the requests are woken and the socket closed, so their frames are
// refused and the old listener does not schedule a reconnect of its own.
void RemoteAccessAgent::Core::forgetSocket() {
  auto old = std::exchange(socket, nullptr);
  dropAll();
  if (old) old->close();
}

void RemoteAccessAgent::Core::onClosed() {
  forgetSocket();
  scheduleReconnect();
}

// Replaces any waiting timer, so at most one is active. The delay is used before it is doubled:
// repeated failures wait 1,000, 2,000, 4,000, 8,000, 16,000 and then 30,000 ms, where 32,000 is
// clamped.
void RemoteAccessAgent::Core::scheduleReconnect() {
  if (!isRunning) return;
  if (connectedAt && now() - *connectedAt >= kLongConnection) delayMs = kMinDelayMs;
  connectedAt.reset();
  reconnectTimer.cancel();
  reconnectTimer =
      ui::Timer::oneShot(std::chrono::milliseconds(delayMs), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->connect();
      });
  delayMs = std::clamp(delayMs * 2, kMinDelayMs, kMaxDelayMs);
}

void RemoteAccessAgent::Core::halt() {
  // Cleared first, so that an attempt still waiting closes its socket when it resumes and no later
  // step schedules a retry.
  isRunning = false;
  reconnectTimer.cancel();
  connecting = false;
  attemptStart.reset();
  wakeTimer.cancel();
  forgetSocket();
  ranked.clear();
  position = 0;
  current.reset();
  preferredFailures = 0;
  reportedUnreachable = false;
}

// --- the agent ----------------------------------------------------------------------------

RemoteAccessAgent::RemoteAccessAgent(RelayAgentConfig config, RelayTransport transport)
    : core_(std::make_shared<Core>(std::move(config), std::move(transport))) {}

// Running coroutines share the core and can outlive the agent, so it is halted explicitly;
// otherwise they would keep the connection going.
RemoteAccessAgent::~RemoteAccessAgent() { core_->halt(); }

ui::Task<void> RemoteAccessAgent::start() {
  if (core_->isRunning) co_return;
  core_->isRunning = true;
  core_->connect();
}

ui::Task<void> RemoteAccessAgent::stop() {
  core_->halt();
  co_return;
}

// Shortens the wait to kMinDelayMs and clears connecting, so the next connect does not wait for a
// hanging attempt. That attempt is not cancelled; if both open a socket, connectOnce closes the
// later one. An open socket is kept.
void RemoteAccessAgent::kick() {
  if (!core_->isRunning) return;
  core_->connecting = false;
  core_->attemptStart.reset();
  core_->delayMs = kMinDelayMs;
  core_->scheduleReconnect();
}

// Unlike kick, this closes an open socket and abandons its requests. The new attempt comes after
// the current retry delay, not at once.
ui::Task<void> RemoteAccessAgent::forceReconnect() {
  core_->forgetSocket();
  if (core_->isRunning) core_->scheduleReconnect();
  co_return;
}

bool RemoteAccessAgent::isStaleFor(bool hasSocket, std::optional<ui::TimePoint> lastMessage,
                                   ui::TimePoint now) {
  // The comparison is strict: a silence of exactly 240 s is not yet stale.
  return hasSocket && lastMessage && now - *lastMessage > kStaleAfter;
}

bool RemoteAccessAgent::isDeadFor(std::optional<ui::TimePoint> attemptStart, bool hasSocket,
                                  ui::TimePoint now, bool reconnectPending, bool running) {
  // A pending timer means a new attempt will come, so the agent is not dead. Without one it is
  // dead if no attempt is running or the attempt is older than kDeadAfter, for example 61 s.
  return running && !hasSocket && !reconnectPending &&
         (!attemptStart || now - *attemptStart > kDeadAfter);
}

bool RemoteAccessAgent::looksStale() const {
  return isStaleFor(core_->socket != nullptr, core_->lastMessage, now());
}

bool RemoteAccessAgent::looksDead() const {
  return isDeadFor(core_->attemptStart, core_->socket != nullptr, now(),
                   core_->reconnectTimer.isActive(), core_->isRunning);
}

// True means the signal was handed to the current socket; a write that fails later is not
// reported.
bool RemoteAccessAgent::sendP2pSignal(const boost::json::object& signal) {
  if (!core_->socket) return false;
  try {
    core_->send(core_->socket, RelayFrameType::p2pSignal, 0, boost::json::serialize(signal));
  } catch (...) {
    return false;
  }
  return true;
}

void RemoteAccessAgent::handleMessage(bool binary, std::string_view bytes) {
  core_->onMessage(binary, bytes);
}

// Skips what handleMessage does first: lastMessage stays as it was and no frame is decoded.
void RemoteAccessAgent::dispatchFrame(std::uint8_t type, std::uint32_t id,
                                      std::string_view payload) {
  core_->dispatch(type, id, payload);
}

std::optional<std::string> RemoteAccessAgent::currentRelay() const { return core_->current; }
bool RemoteAccessAgent::hasSocket() const { return core_->socket != nullptr; }
std::optional<ui::TimePoint> RemoteAccessAgent::lastMessageAt() const { return core_->lastMessage; }
bool RemoteAccessAgent::running() const { return core_->isRunning; }
// Counts requests whose upload has begun as long as their end has not arrived.
std::size_t RemoteAccessAgent::pendingRequests() const { return core_->pending.size(); }
// False after a kick even if the earlier attempt has not returned yet.
bool RemoteAccessAgent::attemptUnderWay() const { return core_->connecting; }

}  // namespace app
