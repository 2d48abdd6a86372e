#pragma once

// One data channel as a stream of binary messages. What is sent waits in a bounded queue and
// goes to the channel only while the channel itself buffers little, so a slow peer holds
// senders back instead of filling memory.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/webrtc/webrtc.h"
#include "ui/loop/future.h"
#include "ui/loop/stream.h"

namespace app {

class WebRtcPeerLink : public std::enable_shared_from_this<WebRtcPeerLink> {
 public:
  static constexpr std::size_t kQueueLimit = 16 * 1024 * 1024;
  static constexpr std::uint64_t kPauseAbove = 1024 * 1024;
  static constexpr std::uint64_t kLowMark = 512 * 1024;

  using Log = std::function<void(const std::string&)>;
  static std::shared_ptr<WebRtcPeerLink> over(
      std::shared_ptr<platform::webrtc::DataChannel> channel, Log log = {});

  // Dropped on a closed link; a queue pushed past its limit closes the link.
  void send(std::string message);
  // Completes once the queue holds less than the channel's pause mark, or the link has
  // closed: streams of many messages wait here before each one.
  ui::Task<void> room();
  // Received binary messages; ends when the channel closes. Messages that come before the
  // first listener wait for it.
  ui::Stream<std::string> incoming() const { return incoming_.stream(); }
  void close();

  bool closed() const { return closed_; }
  std::size_t queuedBytes() const { return queuedBytes_; }

 private:
  WebRtcPeerLink(std::shared_ptr<platform::webrtc::DataChannel> channel, Log log);
  void note(const std::string& line) const {
    if (log_) log_(line);
  }
  void received(std::string message);
  void ended();
  void drain();
  void wakeSenders();

  std::shared_ptr<platform::webrtc::DataChannel> channel_;
  Log log_;
  ui::StreamController<std::string> incoming_;
  bool listened_ = false;
  bool channelClosed_ = false;
  std::deque<std::string> early_;
  std::size_t earlyBytes_ = 0;
  std::deque<std::string> queue_;
  std::size_t queuedBytes_ = 0;
  bool closed_ = false;
  std::vector<ui::Completer<void>> waiting_;
};

}  // namespace app
