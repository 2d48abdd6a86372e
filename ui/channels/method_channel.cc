/*
 * Turns raw channel messages into awaitable calls in both directions. invoke() sends an encoded
 * call and suspends until the reply completes its future; setMethodCallHandler() starts one
 * answerCall() task for each incoming message. Either way, an empty reply stands for "not
 * implemented".
 */
#include "ui/channels/method_channel.h"

#include <exception>
#include <utility>

#include "ui/loop/future.h"

namespace ui {

namespace {

// Takes its parameters by value, since they must outlast the message handler that spawned the task
// while the call waits.
Task<void> answerCall(MethodChannel::Handler handler, Bytes message, BinaryMessenger::Reply reply) {
  Bytes answer;
  try {
    Value result = co_await handler(decodeMethodCall(message));
    answer = encodeSuccessEnvelope(result);
  } catch (const PlatformException& e) {
    answer = encodeErrorEnvelope(e);
  } catch (const MissingPluginException&) {
    answer.clear();
  } catch (const std::exception& e) {
    // Must follow the two catches above: both of those types derive from std::exception and would
    // otherwise end up here.
    answer = encodeErrorEnvelope(PlatformException("error", e.what()));
  } catch (...) {
    answer = encodeErrorEnvelope(PlatformException("error", "unknown error"));
  }
  reply(std::move(answer));
}

}  // namespace

MethodChannel::MethodChannel(std::string name, BinaryMessenger& messenger)
    : name_(std::move(name)), messenger_(&messenger) {}

Task<Value> MethodChannel::invoke(std::string method, Value args) const {
  Completer<Bytes> replied;
  messenger_->send(name_, encodeMethodCall({method, std::move(args)}),
                   [replied](Bytes reply) mutable { replied.complete(std::move(reply)); });
  const Bytes reply = co_await replied.future();
  if (reply.empty()) {
    // Reads name_ after the wait, one reason why the channel must outlive the task.
    throw MissingPluginException("not implemented: method \"" + method + "\" on channel \"" +
                                 name_ + "\"");
  }
  co_return decodeEnvelope(reply);
}

void MethodChannel::setMethodCallHandler(Handler handler) {
  if (!handler) {
    messenger_->setMessageHandler(name_, nullptr);
    return;
  }
  messenger_->setMessageHandler(
      name_, [handler = std::move(handler)](Bytes message, BinaryMessenger::Reply reply) {
        spawn(answerCall(handler, std::move(message), std::move(reply)));
      });
}

}  // namespace ui
