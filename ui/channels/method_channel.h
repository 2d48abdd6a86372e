#pragma once

// A named channel of method calls between the core and the native side, in the standard
// codec. A call ends in a value, a PlatformException from the other side, or a
// MissingPluginException when the other side has no handler for the method.

#include <functional>
#include <string>

#include "ui/channels/binary_messenger.h"
#include "ui/channels/channel_errors.h"
#include "ui/channels/standard_codec.h"
#include "ui/channels/value.h"
#include "ui/loop/task.h"

namespace ui {

class MethodChannel {
 public:
  // Answers a call from the native side. Throwing PlatformException answers with that error,
  // MissingPluginException with "not implemented"; any other exception becomes the error
  // "error" with its text.
  using Handler = std::function<Task<Value>(MethodCall call)>;

  MethodChannel(std::string name, BinaryMessenger& messenger);

  const std::string& name() const { return name_; }

  // The channel must outlive the task.
  Task<Value> invoke(std::string method, Value args = {}) const;

  // An empty handler stops answering: calls then get "not implemented".
  void setMethodCallHandler(Handler handler);

 private:
  std::string name_;
  BinaryMessenger* messenger_;
};

}  // namespace ui
