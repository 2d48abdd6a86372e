#pragma once

// The program's side of the secret store: answers the core's "skelvan/secrets" calls with the
// desktop's Secret Service through libsecret. Entries carry the schema
// "com.orvandelconnect.skelvan" and one attribute, "name". Calls block on D-Bus; they run on
// the thread the channel delivers them to (the GTK thread).

#include <string>

#include "ui/channels/binary_messenger.h"
#include "ui/channels/value.h"

namespace runner {

class SecretStorePlugin {
 public:
  // Answers one call: the result, or throws ui::PlatformException (a failure of the secret
  // store, bad arguments) or ui::MissingPluginException (an unknown method).
  ui::Value handle(const std::string& method, const ui::Value& args);

  // Answers the channel's calls arriving on the native end of a messenger from now on.
  void attach(ui::BinaryMessenger& native);
};

}  // namespace runner
