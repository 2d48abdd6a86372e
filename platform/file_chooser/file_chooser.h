#pragma once

// The desktop's file chooser, reached through the program's file chooser plug-in.
//
// Channel "skelvan/file_chooser" (method channel, standard codec). The native side answers:
//   "openFile" {"title": s} -> the absolute path of the one file the user chose, or null when
//                              the user cancelled
//   "saveFile" {"title": s, "suggestedName": s}
//                           -> the absolute path the user chose to save under (the user has
//                              already agreed to replace a file there), or null when cancelled
//   "openFiles" {"title": s} -> the absolute paths of the files the user chose (a list of
//                              strings), or null when cancelled
//   "openFolder" {"title": s, "startFolder": s}
//                           -> the absolute path of the folder the user chose, or null when
//                              cancelled; the dialog opens in startFolder unless it is empty
// The core reads and writes the chosen file itself.

#include <optional>
#include <string>
#include <vector>

#include "ui/channels/method_channel.h"

namespace platform {

inline constexpr const char* kFileChooserChannel = "skelvan/file_chooser";

class FileChooser {
 public:
  explicit FileChooser(ui::BinaryMessenger& messenger);

  // Throws the native side's PlatformException, or MissingPluginException in a program
  // without the plug-in.
  ui::Task<std::optional<std::string>> openFile(std::string title) const;
  ui::Task<std::optional<std::string>> saveFile(std::string title, std::string suggestedName) const;
  // One file or more; none when cancelled.
  ui::Task<std::optional<std::vector<std::string>>> openFiles(std::string title) const;
  // A folder, the dialog opening in `startFolder` when that is given.
  ui::Task<std::optional<std::string>> openFolder(std::string title,
                                                  std::string startFolder = {}) const;

 private:
  ui::MethodChannel channel_;
};

}  // namespace platform
