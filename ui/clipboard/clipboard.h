#pragma once

// The system clipboard, reached through the program's clipboard plug-in.
//
// Channel "skelvan/clipboard" (method channel, standard codec). The native side answers:
//   "getText"  no args       -> string, or null when the clipboard holds no text
//   "setText"  {"text": s}   -> null; the clipboard holds s as plain text
//   "getFiles" no args       -> list of absolute local paths in the clipboard's order (from
//                               file URIs), or null; empty when no files were copied
//   "setFiles" {"paths": [s]} -> null; the clipboard holds the files as copied files (file URIs)
//   "getImage" no args       -> bytes of the image as PNG, or null when it holds no image
//   "getHtml"  no args       -> string of the HTML as the clipboard holds it (a clipboard HTML
//                               header included, when there is one), or null
// A clipboard that cannot be read or written answers a PlatformException with code
// "clipboard". Every call reads or writes the clipboard at the time it arrives.

#include <optional>
#include <string>
#include <vector>

#include "ui/channels/method_channel.h"

namespace ui {

inline constexpr const char* kClipboardChannel = "skelvan/clipboard";

// Each call throws the PlatformException of the native side, or MissingPluginException in a
// program without the plug-in.
class Clipboard {
 public:
  explicit Clipboard(BinaryMessenger& messenger);

  Task<std::optional<std::string>> text() const;
  Task<void> setText(std::string text) const;
  Task<std::vector<std::string>> files() const;
  Task<void> setFiles(std::vector<std::string> paths) const;
  Task<std::optional<Bytes>> png() const;
  Task<std::optional<std::string>> html() const;

 private:
  MethodChannel channel_;
};

}  // namespace ui
