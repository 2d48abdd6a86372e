#pragma once

// The page bodies of a text file and of an HTML or MHT document, and the link helpers they
// share. The callers read or fetch the text themselves.

#include <filesystem>
#include <memory>
#include <string>

#include "ui/loop/future.h"
#include "ui/loop/task.h"
#include "ui/widgets/style.h"
#include "ui/widgets/widget.h"

namespace app {

class DesktopHandoff;

// Opens a link or typed address in the desktop's default application. Never fails.
ui::Task<void> openExternalUrl(std::shared_ptr<DesktopHandoff> handoff, std::string text);

// Selectable text whose http and https links open in the desktop's browser.
ui::WidgetPtr LinkifiedText(std::string text, ui::TextStyle style);

// A text file; an internet shortcut to a web address gets a "Go to link" button above it.
ui::WidgetPtr TextFileBody(std::string text, std::string fileName);

// A document still being read: a spinner, then the page, or a placeholder when it failed or
// is empty. Rendered with scripts and network off. Give another document another key: a view
// follows the text it was first made with.
ui::WidgetPtr HtmlDocView(ui::Future<std::string> html);

// Reads a local HTML or MHT file off the loop: strict UTF-8 (else it fails), MHT archives
// by name turned into one page, a clipboard header dropped.
ui::Future<std::string> loadLocalHtml(std::filesystem::path path);

}  // namespace app
