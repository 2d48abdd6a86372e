/*
 * Puts a bounded queue on each side of a data channel. Outgoing messages wait in queue_ and drain
 * passes them on while the channel's buffer is low enough; the low-buffer callback resumes it, and
 * room lets senders wait. Incoming ones are held in early_ until somebody listens. Overflow on
 * either side closes the link.
 */
#include "app/features/fileserver/webrtc_peer_link.h"

namespace app {

std::shared_ptr<WebRtcPeerLink> WebRtcPeerLink::over(
    std::shared_ptr<platform::webrtc::DataChannel> channel, Log log) {
  auto link = std::shared_ptr<WebRtcPeerLink>(new WebRtcPeerLink(channel, std::move(log)));
  // The callbacks hold weak references, so the channel does not keep the link alive.
  std::weak_ptr<WebRtcPeerLink> weak = link;
  channel->setBufferedAmountLowThreshold(kLowMark);
  channel->onBufferedAmountLow([weak] {
    if (auto self = weak.lock()) self->drain();
  });
  channel->onMessage([weak](bool binary, std::string bytes) {
    if (auto self = weak.lock(); self && binary) self->received(std::move(bytes));
  });
  channel->onState([weak](platform::webrtc::ChannelState state) {
    auto self = weak.lock();
    if (self && state == platform::webrtc::ChannelState::closed) self->ended();
  });
  return link;
}

WebRtcPeerLink::WebRtcPeerLink(std::shared_ptr<platform::webrtc::DataChannel> channel, Log log)
    : channel_(std::move(channel)), log_(std::move(log)), incoming_([this] {
        // The first listener takes what came before it.
        listened_ = true;
        for (auto& message : std::exchange(early_, {})) incoming_.add(std::move(message));
        earlyBytes_ = 0;
        // Closing comes after the replay, so messages sent before an early hang-up are still read.
        if (channelClosed_) incoming_.close();
      }) {}

void WebRtcPeerLink::received(std::string message) {
  if (listened_) {
    incoming_.add(std::move(message));
    return;
  }
  // Nobody reads yet: a peer may not fill memory meanwhile.
  earlyBytes_ += message.size();
  if (earlyBytes_ > kQueueLimit) {
    note("[p2p] входящая очередь переполнена — рву канал");
    close();
    return;
  }
  early_.push_back(std::move(message));
}

void WebRtcPeerLink::ended() {
  channelClosed_ = true;
  if (listened_) incoming_.close();
  wakeSenders();
}

void WebRtcPeerLink::send(std::string message) {
  if (closed_) return;
  queuedBytes_ += message.size();
  // The limit covers this queue only, not bytes already handed to the channel.
  if (queuedBytes_ > kQueueLimit) {
    note("[p2p] очередь отправки переполнена — рву канал");
    close();
    return;
  }
  queue_.push_back(std::move(message));
  drain();
}

void WebRtcPeerLink::drain() {
  while (!closed_ && !queue_.empty() && channel_->bufferedAmount() <= kPauseAbove) {
    auto message = std::move(queue_.front());
    queue_.pop_front();
    // The size is taken off before the message is moved away.
    queuedBytes_ -= message.size();
    try {
      channel_->send(std::move(message));
    } catch (const std::exception& e) {
      note(std::string("[p2p] отправка не удалась: ") + e.what());
      close();
      return;
    }
  }
  if (queuedBytes_ < kPauseAbove) wakeSenders();
}

ui::Task<void> WebRtcPeerLink::room() {
  // Checked again after each wake-up, as another sender may have refilled the queue. Returning
  // does not mean the link is open.
  while (!closed_ && !channelClosed_ && queuedBytes_ >= kPauseAbove) {
    ui::Completer<void> turn;
    waiting_.push_back(turn);
    co_await turn.future();
  }
}

void WebRtcPeerLink::wakeSenders() {
  // Detaching the list first lets a resumed sender wait again without changing the list being
  // walked.
  for (auto& turn : std::exchange(waiting_, {})) turn.complete();
}

void WebRtcPeerLink::close() {
  if (closed_) return;
  // Set first, so nested calls return at once and woken senders leave room.
  closed_ = true;
  queue_.clear();
  queuedBytes_ = 0;
  early_.clear();
  earlyBytes_ = 0;
  incoming_.close();
  wakeSenders();
  try {
    channel_->close();
  } catch (...) {
  }
}

}  // namespace app
