#pragma once

// The program's side of the secret store: answers the core's "skelvan/secrets" calls with the
// desktop's Secret Service through libsecret. Entries carry the schema
// "com.orvandelconnect.skelvan" and one attribute, "name". Calls never block the thread they
// arrive on (the GTK thread): their answers go out from that thread's main context once the
// service has answered, or with an error once the time limit has passed.

#include <chrono>

#include "ui/channels/binary_messenger.h"
#include "ui/channels/standard_codec.h"

namespace runner {

class SecretStorePlugin {
 public:
  // Long enough for the user to answer the desktop's prompt to unlock the keyring.
  static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(60);

  explicit SecretStorePlugin(std::chrono::milliseconds timeout = kDefaultTimeout);

  // Starts one call; `reply` gets its result, or the error "secret_store" (the service failed or
  // did not answer in time), "bad_args", or "not implemented" for an unknown method.
  void handle(ui::MethodCall call, ui::BinaryMessenger::Reply reply);

  // Answers the channel's calls arriving on the native end of a messenger from now on.
  void attach(ui::BinaryMessenger& native);

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace runner
