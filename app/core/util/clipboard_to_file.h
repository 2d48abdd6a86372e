#pragma once

// The system clipboard as files: copied files first, else a picture, else HTML (as an MHT web
// archive with its pictures), else text (a web address as an internet shortcut, other text as
// ".txt" or ".md"). Every paste of the app runs through one queue, one after another.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/util/capture_name.h"
#include "app/core/util/mht_builder.h"
#include "ui/clipboard/clipboard.h"
#include "ui/loop/serial_queue.h"

namespace app {

struct ClipboardEntry {
  // A file on the clipboard, copied as it is…
  std::optional<std::string> sourcePath;
  // …or content to write as a new file of this name.
  std::string name;
  std::string bytes;
};

struct ClipboardReadOptions {
  CaptureClock clock = std::chrono::system_clock::now;
  MhtFetchOptions pictures;
};

// Empty when nothing usable is on the clipboard; fails only when reading its text fails.
ui::Task<std::vector<ClipboardEntry>> readClipboardEntries(const ui::Clipboard& clipboard,
                                                           std::string imageFormat,
                                                           std::string textFormat,
                                                           ClipboardReadOptions options = {});

// The HTML without a clipboard HTML header ("Version:…").
std::string stripCfHtmlHeader(std::string_view text);

// A name fit for a file from a title or a host: no path characters, single blanks, no trailing
// dots, at most 120 characters; none when nothing is left.
std::optional<std::string> sanitizeName(std::optional<std::string_view> text);
// One http or https address with a host, on one line, without blanks.
bool looksUrl(std::string_view text);
// The page's title element, else its first h1, as a name.
std::optional<std::string> titleFromHtml(std::string_view html);

// The app's one paste queue, on the core's loop.
ui::SerialQueue& clipboardPasteQueue();

// Runs the job after every paste queued before it has ended; its result or failure is the
// caller's alone.
template <class T>
ui::Task<T> runClipboardPaste(std::function<ui::Task<T>()> job) {
  return clipboardPasteQueue().run<T>(std::move(job));
}

// Puts the files on the clipboard as copied files; a failure is ignored.
ui::Task<void> copyFilesToClipboard(const ui::Clipboard& clipboard, std::vector<std::string> paths);

}  // namespace app
