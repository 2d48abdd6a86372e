#pragma once

// The native side of the channels, faked for tests. It runs on the test's loop, posted as the
// real native side is; answers method calls through gmock handlers; records every call that
// reaches a channel it serves; and pushes the events a test supplies onto event channels.

#include <gmock/gmock.h>

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/channels/binary_messenger.h"
#include "ui/channels/channel_errors.h"
#include "ui/channels/standard_codec.h"
#include "ui/channels/thread_messenger.h"
#include "ui/channels/value.h"
#include "ui/loop/task.h"

namespace ui {

class Loop;

// The native end of one event channel.
class FakeEventChannel {
 public:
  FakeEventChannel(std::string name, BinaryMessenger& native);

  // Between a "listen" and a "cancel" that the fake answered with success.
  bool listening() const { return listening_; }

  void send(const Value& event);
  void sendError(const PlatformException& error);
  // Ends the stream.
  void end();

 private:
  friend class FakePlatform;
  std::string name_;
  BinaryMessenger* native_;
  bool listening_ = false;
};

class FakePlatform {
 public:
  // Return a value to answer with it; throw PlatformException to answer with that error, or
  // MissingPluginException to answer "not implemented".
  using MethodHandler = ::testing::MockFunction<Value(const Value& args)>;

  struct Call {
    std::string channel;
    std::string method;
    Value args;
    friend bool operator==(const Call&, const Call&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Call& call);
  };

  explicit FakePlatform(Loop& loop);
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // The core's end, for the channels under test.
  BinaryMessenger& messenger() { return messenger_.core(); }

  // Serves the channel; its methods without a handler answer "not implemented".
  void serve(const std::string& channel);
  MethodHandler& method(const std::string& channel, const std::string& method);
  // Serves the channel as an event channel: "listen" and "cancel" succeed unless a handler
  // for them says otherwise.
  FakeEventChannel& eventChannel(const std::string& channel);

  // Every call to a served channel, in order of arrival, "listen" and "cancel" included.
  const std::vector<Call>& calls() const { return calls_; }

  // Calls the core's handler of a channel, as the native side does.
  Task<Value> invokeCore(std::string channel, std::string method, Value args = {});

 private:
  void handle(const std::string& channel, const Bytes& message, BinaryMessenger::Reply reply);
  Bytes answer(const std::string& channel, const MethodCall& call);

  ThreadMessenger messenger_;
  std::map<std::string, std::unique_ptr<FakeEventChannel>> eventChannels_;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<MethodHandler>> handlers_;
  std::vector<std::string> served_;
  std::vector<Call> calls_;
};

}  // namespace ui
