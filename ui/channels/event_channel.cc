/*
 * Turns the messages of one channel into event, error and done callbacks. The message handler, the
 * reply callback of "listen" and the Subscription share one Listener, which lives as long as any
 * of them holds it. Its active flag decides whether a late message or reply still gets through.
 */
#include "ui/channels/event_channel.h"

#include <memory>
#include <utility>

#include "ui/channels/channel_errors.h"
#include "ui/channels/standard_codec.h"

namespace ui {

namespace {

struct Listener {
  std::string channel;
  BinaryMessenger* messenger;
  Value arguments;
  EventChannel::OnEvent onEvent;
  EventChannel::OnError onError;
  EventChannel::OnDone onDone;
  // Cleared by stop() and never set again; listening anew makes a new Listener.
  bool active = true;

  void fail(std::exception_ptr error) const {
    if (active && onError) onError(std::move(error));
  }

  void receive(const Bytes& message) {
    if (!active) return;
    if (message.empty()) {
      // Stopping comes before onDone, so a cancel() made inside that callback finds the listener
      // inactive and sends nothing.
      stop();
      if (onDone) onDone();
      return;
    }
    Value event;
    try {
      // Only the decoding is guarded: an error event goes to onError and the stream stays open,
      // while an exception thrown by onEvent is not caught here.
      event = decodeEnvelope(message);
    } catch (...) {
      fail(std::current_exception());
      return;
    }
    if (onEvent) onEvent(event);
  }

  void stop() {
    active = false;
    messenger->setMessageHandler(channel, nullptr);
  }

  void cancel() {
    if (!active) return;
    stop();
    messenger->send(channel, encodeMethodCall({"cancel", arguments}), {});
  }
};

}  // namespace

EventChannel::EventChannel(std::string name, BinaryMessenger& messenger)
    : name_(std::move(name)), messenger_(&messenger) {}

Subscription EventChannel::listen(OnEvent onEvent, OnError onError, OnDone onDone,
                                  Value arguments) const {
  auto listener = std::make_shared<Listener>(Listener{name_, messenger_, std::move(arguments),
                                                      std::move(onEvent), std::move(onError),
                                                      std::move(onDone)});
  // Installed before "listen" is sent, so that the first event finds a handler. Each message is
  // answered before its callbacks run.
  messenger_->setMessageHandler(name_, [listener](Bytes message, BinaryMessenger::Reply reply) {
    reply({});
    listener->receive(message);
  });
  messenger_->send(name_, encodeMethodCall({"listen", listener->arguments}),
                   [listener, name = name_](Bytes reply) {
                     if (reply.empty()) {
                       listener->fail(std::make_exception_ptr(MissingPluginException(
                           "not implemented: \"listen\" on event channel \"" + name + "\"")));
                       return;
                     }
                     try {
                       // Called only for its exception: the value of a successful "listen" is
                       // dropped.
                       decodeEnvelope(reply);
                     } catch (...) {
                       listener->fail(std::current_exception());
                     }
                   });
  return Subscription([listener] { listener->cancel(); });
}

}  // namespace ui
