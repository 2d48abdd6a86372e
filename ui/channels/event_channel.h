#pragma once

// A named stream of events from the native side. Listening sends the method call "listen" to
// the native side and cancelling sends "cancel", both on the channel's name; the native side
// then sends each event as a success or error envelope, and an empty message to end the
// stream. One subscription per channel at a time, as on the native side.

#include <exception>
#include <functional>
#include <string>

#include "ui/channels/binary_messenger.h"
#include "ui/channels/value.h"
#include "ui/loop/stream.h"

namespace ui {

class EventChannel {
 public:
  using OnEvent = std::function<void(const Value& event)>;
  // Gets the PlatformException of an error event, or the failure of "listen" itself.
  using OnError = std::function<void(std::exception_ptr error)>;
  using OnDone = std::function<void()>;

  EventChannel(std::string name, BinaryMessenger& messenger);

  const std::string& name() const { return name_; }

  // The messenger must outlive the subscription. Callbacks run on the core's loop and stop
  // once the subscription is cancelled or the stream has ended.
  Subscription listen(OnEvent onEvent, OnError onError = {}, OnDone onDone = {},
                      Value arguments = {}) const;

 private:
  std::string name_;
  BinaryMessenger* messenger_;
};

}  // namespace ui
