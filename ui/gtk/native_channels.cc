/*
 * Wraps a BinaryMessenger in the standard codec. Outgoing calls are encoded and their replies
 * decoded into a value or null; incoming messages are decoded before a handler sees them. An event
 * channel uses a temporary method channel to receive "listen" and "cancel", and sends events under
 * the same name. The installed callbacks capture no channel object, so a channel may go away after
 * installing a handler, but the messenger must outlive the channels that refer to it.
 */
#include "ui/gtk/native_channels.h"

#include <exception>

#include "ui/channels/channel_errors.h"

namespace ui::gtk {

NativeMethodChannel::NativeMethodChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

void NativeMethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  if (!handler) {
    messenger_.setMessageHandler(name_, nullptr);
    return;
  }
  messenger_.setMessageHandler(
      name_, [handler = std::move(handler)](Bytes message, BinaryMessenger::Reply reply) {
        MethodCall call;
        try {
          call = decodeMethodCall(message);
        } catch (const CodecError& e) {
          // A message that does not decode is answered here, and the handler never runs.
          reply(encodeErrorEnvelope(PlatformException("error", e.what())));
          return;
        }
        handler(std::move(call), std::move(reply));
      });
}

void NativeMethodChannel::invoke(const std::string& method, Value args) {
  messenger_.send(name_, encodeMethodCall({method, std::move(args)}), {});
}

void NativeMethodChannel::invoke(const std::string& method, Value args, ResultHandler onResult) {
  if (!onResult) return invoke(method, std::move(args));
  messenger_.send(name_, encodeMethodCall({method, std::move(args)}),
                  [onResult = std::move(onResult)](Bytes reply) {
                    if (reply.empty()) return onResult(nullptr);
                    Value result;
                    try {
                      result = decodeEnvelope(reply);
                    } catch (const PlatformException&) {
                      return onResult(nullptr);
                    } catch (const CodecError&) {
                      return onResult(nullptr);
                    }
                    // A success envelope around a null Value still arrives as a non-null pointer,
                    // unlike the failures above.
                    onResult(&result);
                  });
}

NativeEventChannel::NativeEventChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

void NativeEventChannel::setStreamHandlers(StreamHandler onListen, StreamHandler onCancel) {
  NativeMethodChannel(messenger_, name_)
      .setMethodCallHandler([onListen = std::move(onListen), onCancel = std::move(onCancel)](
                                MethodCall call, BinaryMessenger::Reply reply) {
        if (call.method == "listen") {
          if (onListen) onListen(call.args);
        } else if (call.method == "cancel") {
          if (onCancel) onCancel(call.args);
        } else {
          // The early return keeps the success envelope below from being a second reply.
          reply({});
          return;
        }
        reply(encodeSuccessEnvelope(Value()));
      });
}

void NativeEventChannel::send(const Value& event) {
  messenger_.send(name_, encodeSuccessEnvelope(event), {});
}

}  // namespace ui::gtk
