#pragma once

// The program's side of the core's clipboard ("skelvan/clipboard"), over GTK's clipboard of
// the default display. Reads wait for the clipboard's owner without blocking the GTK thread:
// their answers go out when the owner has answered.

#include "ui/channels/binary_messenger.h"
#include "ui/channels/standard_codec.h"

namespace runner {

class ClipboardPlugin {
 public:
  void handle(ui::MethodCall call, ui::BinaryMessenger::Reply reply);
};

}  // namespace runner
