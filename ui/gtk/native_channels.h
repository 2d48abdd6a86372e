#pragma once

// The native ends of method and event channels, in the standard codec, over the native end
// of a messenger. Everything here runs on the native side's thread.

#include <functional>
#include <string>

#include "ui/channels/binary_messenger.h"
#include "ui/channels/standard_codec.h"
#include "ui/channels/value.h"

namespace ui::gtk {

// Answers calls from the core. The handler owns `reply` and answers through it exactly once:
// a success or error envelope, or an empty message for "not implemented".
using MethodCallHandler = std::function<void(MethodCall call, BinaryMessenger::Reply reply)>;
// Gets the value of a success answer; null for an error, "not implemented" or an answer that
// does not decode.
using ResultHandler = std::function<void(const Value* result)>;

class NativeMethodChannel {
 public:
  NativeMethodChannel(BinaryMessenger& messenger, std::string name);

  const std::string& name() const { return name_; }
  // An empty handler stops answering.
  void setMethodCallHandler(MethodCallHandler handler);
  // Calls a method of the core without waiting for its answer.
  void invoke(const std::string& method, Value args = {});
  // Calls a method of the core; its answer reaches onResult later, on this side's thread.
  void invoke(const std::string& method, Value args, ResultHandler onResult);

 private:
  BinaryMessenger& messenger_;
  std::string name_;
};

// The native end of an event stream: the core's "listen" and "cancel" reach the handlers,
// which never fail; events go out while the native side decides to send them.
class NativeEventChannel {
 public:
  using StreamHandler = std::function<void(const Value& arguments)>;

  NativeEventChannel(BinaryMessenger& messenger, std::string name);

  void setStreamHandlers(StreamHandler onListen, StreamHandler onCancel);
  void send(const Value& event);

 private:
  BinaryMessenger& messenger_;
  std::string name_;
};

}  // namespace ui::gtk
