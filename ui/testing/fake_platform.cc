/*
 * Plays the native end of method and event channels on the test's loop. A message to a served
 * channel arrives in handle(), which decodes and records it, gets the reply bytes from answer()
 * and, for an event channel, updates its listening state before replying. Events travel the other
 * way, as envelopes sent under the channel's name. Calls arrive only on channels registered
 * through serve(), which method() and eventChannel() call themselves.
 */
#include "ui/testing/fake_platform.h"

#include <algorithm>
#include <ostream>

#include "ui/channels/method_channel.h"
#include "ui/loop/loop.h"

namespace ui {

FakeEventChannel::FakeEventChannel(std::string name, BinaryMessenger& native)
    : name_(std::move(name)), native_(&native) {}

void FakeEventChannel::send(const Value& event) {
  native_->send(name_, encodeSuccessEnvelope(event), {});
}

void FakeEventChannel::sendError(const PlatformException& error) {
  native_->send(name_, encodeErrorEnvelope(error), {});
}

// An empty message, without any envelope, marks the end of the stream.
void FakeEventChannel::end() { native_->send(name_, {}, {}); }

std::ostream& operator<<(std::ostream& out, const FakePlatform::Call& call) {
  return out << call.channel << " " << call.method << " " << call.args;
}

FakePlatform::FakePlatform(Loop& loop)
    : messenger_(loop, [&loop](std::function<void()> fn) { loop.post(std::move(fn)); }) {}

// The installed handlers capture this, so they are taken out before the object goes.
FakePlatform::~FakePlatform() {
  for (const auto& channel : served_) messenger_.native().setMessageHandler(channel, nullptr);
}

void FakePlatform::serve(const std::string& channel) {
  // A repeated call changes nothing, so the channel is listed once and keeps its first handler.
  if (std::find(served_.begin(), served_.end(), channel) != served_.end()) return;
  served_.push_back(channel);
  messenger_.native().setMessageHandler(
      channel, [this, channel](Bytes message, BinaryMessenger::Reply reply) {
        handle(channel, message, std::move(reply));
      });
}

FakePlatform::MethodHandler& FakePlatform::method(const std::string& channel,
                                                  const std::string& method) {
  serve(channel);
  // The same channel and method give the same mock each time, so expectations gather on one
  // object.
  auto& handler = handlers_[{channel, method}];
  if (!handler) handler = std::make_unique<MethodHandler>();
  return *handler;
}

FakeEventChannel& FakePlatform::eventChannel(const std::string& channel) {
  serve(channel);
  auto& events = eventChannels_[channel];
  if (!events) events = std::make_unique<FakeEventChannel>(channel, messenger_.native());
  return *events;
}

Task<Value> FakePlatform::invokeCore(std::string channel, std::string method, Value args) {
  // Lives in the coroutine's frame, and so until the answer has come.
  MethodChannel native(std::move(channel), messenger_.native());
  co_return co_await native.invoke(std::move(method), std::move(args));
}

void FakePlatform::handle(const std::string& channel, const Bytes& message,
                          BinaryMessenger::Reply reply) {
  MethodCall call;
  try {
    call = decodeMethodCall(message);
  } catch (const CodecError& e) {
    // Fails the test but still replies, so the caller is not left waiting.
    ADD_FAILURE() << "malformed method call on " << channel << ": " << e.what();
    reply(encodeErrorEnvelope(PlatformException("error", e.what())));
    return;
  }
  // Recorded before the handler runs, so calls that end in an error or "not implemented" are
  // listed too.
  calls_.push_back({channel, call.method, call.args});
  Bytes result = answer(channel, call);
  auto events = eventChannels_.find(channel);
  const bool succeeded = !result.empty() && result.front() == 0;  // a success envelope
  if (events != eventChannels_.end() && succeeded) {
    if (call.method == "listen") events->second->listening_ = true;
    if (call.method == "cancel") events->second->listening_ = false;
  }
  reply(std::move(result));
}

Bytes FakePlatform::answer(const std::string& channel, const MethodCall& call) {
  auto handler = handlers_.find({channel, call.method});
  // A handler goes first, even for "listen" and "cancel"; the automatic success below is for event
  // channels without one. Empty bytes mean "not implemented".
  if (handler != handlers_.end()) {
    try {
      return encodeSuccessEnvelope(handler->second->Call(call.args));
    } catch (const PlatformException& e) {
      return encodeErrorEnvelope(e);
    } catch (const MissingPluginException&) {
      return {};
    }
  }
  const bool streamControl = call.method == "listen" || call.method == "cancel";
  if (streamControl && eventChannels_.contains(channel)) return encodeSuccessEnvelope({});
  return {};
}

}  // namespace ui
