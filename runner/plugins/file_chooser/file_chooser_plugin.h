#pragma once

// The program's side of the core's file chooser ("skelvan/file_chooser"): GTK's dialogs for
// opening one file or several, choosing a folder and saving one file (which asks before
// replacing a file), over the program's window. The answer goes out when the user has chosen or
// cancelled; the GTK thread never waits for it.
//
// Tests set SKELVAN_TEST_CHOSEN_FILE: the plug-in then answers an open with that path at once
// (an empty value as a cancel) and shows no dialog.

#include "ui/channels/binary_messenger.h"
#include "ui/channels/standard_codec.h"

namespace runner {

inline constexpr const char* kChosenFileVariable = "SKELVAN_TEST_CHOSEN_FILE";

class FileChooserPlugin {
 public:
  void handle(ui::MethodCall call, ui::BinaryMessenger::Reply reply);
};

}  // namespace runner
