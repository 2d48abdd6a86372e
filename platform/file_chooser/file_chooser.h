#pragma once

// The desktop's file chooser, reached through the program's file chooser plug-in.
//
// Channel "skelvan/file_chooser" (method channel, standard codec). The native side answers:
//   "openFile" {"title": s} -> the absolute path of the one file the user chose, or null when
//                              the user cancelled
// The core reads the chosen file itself.

#include <optional>
#include <string>

#include "ui/channels/method_channel.h"

namespace platform {

inline constexpr const char* kFileChooserChannel = "skelvan/file_chooser";

class FileChooser {
 public:
  explicit FileChooser(ui::BinaryMessenger& messenger);

  // Throws the native side's PlatformException, or MissingPluginException in a program
  // without the plug-in.
  ui::Task<std::optional<std::string>> openFile(std::string title) const;

 private:
  ui::MethodChannel channel_;
};

}  // namespace platform
