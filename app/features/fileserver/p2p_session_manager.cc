/*
 * Turns requests for a bridge and signals from the relay into WebRTC sessions, and ends in a local
 * address behind which the peer answers. ensureBridge gets the ICE servers, then offers or
 * invites; onSignal takes in the peer's offers, answers and candidates, and the ICE list that
 * wakes a waiting ensureBridge. Both meet in peers_, where the session marks an attempt: code
 * resuming after a channel wait compares its session with the record's before it touches the
 * bridge or responder. Failed attempts go through dropPeer, which empties the record and can start
 * a cooldown. The coroutines use shared_from_this, so a shared_ptr must own the manager.
 */
#include "app/features/fileserver/p2p_session_manager.h"

namespace app {

namespace {

using IceList = std::vector<boost::json::object>;

// Time comes from the running loop, not the system clock, so pauses and cooldowns follow a test's
// virtual time. Needs a current loop.
ui::TimePoint now() { return ui::Loop::current().now(); }

// A missing key and a value of another type both read as empty, so a malformed signal does not
// throw here.
std::string text(const boost::json::object& object, std::string_view key) {
  auto* value = object.if_contains(key);
  return value && value->is_string() ? std::string(value->as_string()) : std::string();
}

// Rethrows to sort the error by type. The timeout must be caught before std::exception to get its
// own wording, and its "10 с" has to match kChannelWait.
std::string errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ui::TimeoutException&) {
    return "канал не открылся за 10 с";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "неизвестная ошибка";
  }
}

}  // namespace

P2pSessionManager::P2pSessionManager(std::weak_ptr<PeerCandidateStore> store, Options options)
    : store_(std::move(store)), options_(std::move(options)) {}

// Cannot go through dropPeer: that is a coroutine, and the object must not be handed to one while
// it is being destroyed.
P2pSessionManager::~P2pSessionManager() {
  for (auto& [device, record] : peers_) {
    if (record.client) record.client->stop();
    if (record.responder) record.responder->stop();
    if (record.session) record.session->close();
  }
}

// Does nothing once the sync side has let go of the store.
void P2pSessionManager::noteBridge(const std::string& peer, const std::string& address) {
  if (auto store = store_.lock()) store->noteBridgeEndpoint(peer, address);
}

void P2pSessionManager::note(const std::string& line) const {
  if (options_.log) options_.log(line);
}

// The pointer leads into peers_. It survives dropPeer, which keeps the record, but not stopAll,
// which clears the map.
const P2pSessionManager::Peer* P2pSessionManager::peer(const std::string& device) const {
  auto it = peers_.find(device);
  return it == peers_.end() ? nullptr : &it->second;
}

// False for 30 minutes after an unanswered ICE request: silence noted at 12:00 blocks until 12:30,
// when the comparison holds again. The mark itself stays until a "turn" signal clears it or a new
// silence overwrites it.
bool P2pSessionManager::available() const {
  return !unavailableSince_ || now() - *unavailableSince_ >= kPauseAfterSilence;
}

// Gives a list fetched less than 6 hours ago, joins a request already under way, or sends a new
// one. An empty list is still an answer; nullopt means the signal could not be sent or the relay
// stayed silent.
ui::Task<std::optional<IceList>> P2pSessionManager::ensureIceServers() {
  if (iceServers_ && iceFetchedAt_ && now() - *iceFetchedAt_ < kIceReuse) co_return iceServers_;
  if (pendingIce_) co_return co_await pendingIce_->future();
  if (!options_.sendSignal(boost::json::object{{"kind", "turn"}})) co_return std::nullopt;
  ui::Completer<std::optional<IceList>> request;
  // Stored so that onSignal can complete it when the list comes and later callers can wait on the
  // same request.
  pendingIce_ = request;
  auto self = shared_from_this();
  ui::Timer::oneShot(kIceWait, [self, request]() mutable {
    // The timer is not cancelled by an answer, so it must leave a completed request alone;
    // otherwise a prompt reply would still be followed by a pause.
    if (request.isCompleted()) return;
    if (self->pendingIce_) self->pendingIce_.reset();
    self->unavailableSince_ = now();
    self->note("[p2p] релей не ответил про ICE — P2P отключён на 30 мин");
    request.complete(std::nullopt);
  });
  co_return co_await request.future();
}

std::shared_ptr<WebRtcSession> P2pSessionManager::newSession(const std::string& peer) {
  return std::make_shared<WebRtcSession>(peer, options_.sendSignal, iceServers_.value_or(IceList{}),
                                         options_.factory, options_.log);
}

// Gives the address at once when a bridge stands, and nothing while peer-to-peer is paused, the
// peer cools down or another attempt runs. The larger key also gets nothing: its bridge comes
// later, from the offer its invite brings.
ui::Task<std::optional<std::string>> P2pSessionManager::ensureBridge(std::string peer) {
  auto self = shared_from_this();
  if (!available() || peer.empty() || peer == myDevice_) co_return std::nullopt;
  if (auto it = peers_.find(peer); it != peers_.end()) {
    if (it->second.bridgeAddress) co_return it->second.bridgeAddress;
    if (it->second.retryAfter && *it->second.retryAfter > now()) co_return std::nullopt;
    if (it->second.connecting) co_return std::nullopt;
  }
  auto ice = co_await ensureIceServers();
  if (!ice) co_return std::nullopt;
  auto& record = peers_[peer];
  // Checked again because several callers may have waited for the same ICE list; the first to
  // resume sets the flag, and the rest must not start a second session.
  if (record.connecting) co_return std::nullopt;
  record.connecting = true;
  // Keys compare as strings, character by character: "d10" is smaller than "d9", so "d10" offers.
  // Both sides must use the same order, or both would offer or neither.
  if (myDevice_ > peer) {
    options_.sendSignal(boost::json::object{{"kind", "invite"}, {"to", peer}});
    peers_[peer].connecting = false;
    co_return std::nullopt;
  }
  std::exception_ptr failure;
  try {
    auto session = newSession(peer);
    peers_[peer].session = session;
    // Set up before the start, so that the wait for the peer's channel is in place when signalling
    // begins.
    respondOver(peer, session);
    co_await session->start();
    auto link = co_await ui::timeout(session->ownLink(), kChannelWait);
    // Looked up anew, since the record may have changed during the waits. After stopAll this makes
    // a blank record, whose null session fails the check below.
    auto& bridged = peers_[peer];
    if (bridged.session != session) throw std::runtime_error("сессию сменили");
    auto address = openBridge(peer, bridged, link);
    bridged.connecting = false;
    co_return address;
  } catch (...) {
    // Kept for later because C++ allows no co_await inside a catch handler, and dropPeer has to be
    // awaited.
    failure = std::current_exception();
  }
  note("[p2p] " + peer + ": соединение не встало — " + errorText(failure));
  co_await dropPeer(peer, true);
  // dropPeer leaves this flag as it is; left set, it would block later attempts at this peer.
  peers_[peer].connecting = false;
  co_return std::nullopt;
}

// When the peer's own channel comes, its requests are answered over it.
void P2pSessionManager::respondOver(const std::string& peer,
                                    const std::shared_ptr<WebRtcSession>& session) {
  auto self = shared_from_this();
  ui::runToEnd([self, peer, session]() -> ui::Task<void> {
    try {
      auto link = co_await ui::timeout(session->remoteLink(), kChannelWait);
      auto it = self->peers_.find(peer);
      // A channel that opens for a session since replaced or dropped must not unseat the current
      // responder.
      if (it == self->peers_.end() || it->second.session != session) co_return;
      if (it->second.responder) it->second.responder->stop();
      auto port = self->options_.localPort ? self->options_.localPort() : 0;
      it->second.responder = std::make_shared<PeerBridgeResponder>(link, port);
      it->second.responder->start();
    } catch (...) {
    }
  });
}

std::string P2pSessionManager::openBridge(const std::string& peer, Peer& record,
                                          std::shared_ptr<WebRtcPeerLink> link) {
  // A record holds one bridge, so the former client stops before the new one takes its place.
  if (record.client) record.client->stop();
  record.client = std::make_shared<PeerBridgeClient>(std::move(link));
  auto base = record.client->start();
  // "http://127.0.0.1:<port>/" → "127.0.0.1:<port>"
  auto address = base.substr(7, base.size() - 8);
  record.bridgeAddress = address;
  noteBridge(peer, address);
  note("[p2p] " + peer + ": мост поднят на " + address);
  return address;
}

ui::Task<void> P2pSessionManager::onSignal(boost::json::object signal) {
  auto self = shared_from_this();
  auto kind = text(signal, "kind");
  if (kind == "turn") {
    IceList servers;
    if (auto* list = signal.if_contains("iceServers"); list && list->is_array()) {
      for (const auto& server : list->as_array()) {
        if (server.is_object()) servers.push_back(server.as_object());
      }
    }
    iceServers_ = servers;
    iceFetchedAt_ = now();
    unavailableSince_.reset();
    // Emptied before completing, so that a resumed waiter finds no finished request there. A late
    // answer finds none either, but still stores the list and ends the pause.
    if (auto request = std::exchange(pendingIce_, std::nullopt)) request->complete(servers);
    co_return;
  }
  auto from = text(signal, "from");
  if (kind == "unreachable") {
    // The peer is named under "to", so this comes before the check that needs "from". Without a
    // record for that peer no cooldown is set.
    co_await dropPeer(text(signal, "to"), true);
    co_return;
  }
  if (from.empty()) co_return;
  if (kind == "invite") {
    // Not awaited: the attempt can last through the channel wait, and the signal's caller should
    // not be held that long.
    if (myDevice_ < from) ui::runToEnd(ensureBridge(from));
  } else if (kind == "offer") {
    // A device that never needed a bridge of its own has no ICE servers yet: it asks for them
    // rather than leave the offering side to cool down for 15 minutes.
    if (!iceServers_ && !co_await ensureIceServers()) co_return;
    // Taken after the ICE wait. An open session takes the offer itself; a missing or closed one is
    // replaced, since it could not answer.
    auto& record = peers_[from];
    auto session = record.session;
    if (!session || session->closed()) {
      session = newSession(from);
      record.session = session;
    }
    try {
      co_await session->acceptOffer(signal);
    } catch (const std::exception& e) {
      note("[p2p] " + from + ": предложение отклонено — " + e.what());
      co_return;
    }
    // The answering side gets its bridge here, once its own channel opens. Errors are swallowed: a
    // channel that stays shut sets no cooldown on this side.
    ui::runToEnd([self, from, session]() -> ui::Task<void> {
      try {
        auto link = co_await ui::timeout(session->ownLink(), kChannelWait);
        auto it = self->peers_.find(from);
        if (it != self->peers_.end() && it->second.session == session) {
          self->openBridge(from, it->second, link);
        }
      } catch (...) {
      }
    });
    respondOver(from, session);
  } else if (kind == "answer") {
    if (auto it = peers_.find(from); it != peers_.end() && it->second.session) {
      try {
        co_await it->second.session->acceptAnswer(signal);
      } catch (const std::exception& e) {
        note("[p2p] " + from + ": ответ отклонён — " + e.what());
      }
    }
  } else if (kind == "ice") {
    if (auto it = peers_.find(from); it != peers_.end() && it->second.session) {
      it->second.session->addIce(signal);
    }
  } else if (kind == "bye") {
    co_await dropPeer(from, false);
  }
}

// Empties the record but keeps it, as it carries the cooldown. Without one, any earlier retryAfter
// is cleared too, so a "bye" makes the peer available for a new attempt.
ui::Task<void> P2pSessionManager::dropPeer(std::string peer, bool cooldown) {
  if (peer.empty()) co_return;
  noteBridge(peer, "");
  auto it = peers_.find(peer);
  if (it == peers_.end()) co_return;
  auto& record = it->second;
  // The field is emptied before the stop, so that code run by the stop does not find the old
  // object in the record.
  if (auto client = std::exchange(record.client, nullptr)) client->stop();
  if (auto responder = std::exchange(record.responder, nullptr)) responder->stop();
  if (auto session = std::exchange(record.session, nullptr)) session->close();
  record.bridgeAddress.reset();
  record.retryAfter =
      cooldown ? std::optional(now() + std::chrono::duration_cast<ui::Duration>(kCooldown))
               : std::nullopt;
}

ui::Task<void> P2pSessionManager::stopAll() {
  auto self = shared_from_this();
  std::vector<std::string> devices;
  // The keys are copied first, so that the loop holds no iterator into peers_ across an await.
  for (const auto& [device, record] : peers_) devices.push_back(device);
  for (const auto& device : devices) co_await dropPeer(device, false);
  peers_.clear();
}

}  // namespace app
