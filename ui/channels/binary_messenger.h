#pragma once

// Carries encoded channel messages between the core and the native side. A receiver's handler
// and a sender's reply callback always run on their own side's thread, posted there: never
// inside send(), never on the other side's thread.

#include <functional>
#include <string>

#include "ui/channels/value.h"

namespace ui {

class BinaryMessenger {
 public:
  // Answers a message exactly once. An empty reply means "not implemented".
  using Reply = std::function<void(Bytes reply)>;
  // May replace or remove the handler of its own channel while it runs.
  using MessageHandler = std::function<void(Bytes message, Reply reply)>;

  virtual ~BinaryMessenger() = default;

  // A message to a channel without a handler gets the empty reply. onReply may be empty when
  // the answer does not matter.
  virtual void send(const std::string& channel, Bytes message, Reply onReply) = 0;
  // An empty handler removes the channel's handler.
  virtual void setMessageHandler(const std::string& channel, MessageHandler handler) = 0;
};

}  // namespace ui
