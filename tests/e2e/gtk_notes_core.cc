// A test core for the clipboard's notes side in the real program. It takes commands, one a
// line, from the file "commands" beside its report file ("--report=PATH"):
//   save FORMAT ROOT     -> the clipboard saved into ROOT/#notes with that picture format,
//                           then "saved N"
//   save-two ROOT        -> two pastes started at once: "first saved N", "second saved N"
//   copy-files PATH...   -> "copied files"
// A failed call reports "failed COMMAND: MESSAGE".

#include <memory>
#include <sstream>
#include <string>

#include "app/core/util/notes_from_clipboard.h"
#include "app/core_entry.h"
#include "core_report.h"
#include "ui/app/app.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace {

using namespace std::chrono_literals;

std::shared_ptr<ui::Clipboard> clipboard;

void report(const std::string& line) { core_report::line(line); }

ui::Task<void> saveAs(std::string label, std::string format, std::string root) {
  int saved = co_await app::saveClipboardToNotes(clipboard, root, format, "txt");
  report(label + "saved " + std::to_string(saved));
}

ui::Task<void> perform(std::string command, std::string rest) {
  if (command == "save") {
    std::string format = rest.substr(0, rest.find(' '));
    co_await saveAs("", format, rest.substr(format.size() + 1));
  } else if (command == "save-two") {
    auto first = ui::start(saveAs("first ", "jpg", rest));
    auto second = ui::start(saveAs("second ", "jpg", rest));
    co_await first;
    co_await second;
  } else if (command == "copy-files") {
    std::istringstream paths(rest);
    std::vector<std::string> list;
    for (std::string p; paths >> p;) list.push_back(p);
    co_await app::copyFilesToClipboard(*clipboard, list);
    report("copied files");
  }
}

ui::Task<void> run(std::string command, std::string rest) {
  try {
    co_await perform(command, rest);
  } catch (const std::exception& e) {
    report("failed " + command + ": " + e.what());
  }
}

void readCommands() {
  static int done = 0;
  for (auto& c : core_report::newCommands(done)) ui::spawn(run(c.word, c.rest));
}

}  // namespace

void app::coreMain(const CoreHost& host) {
  for (const std::string& arg : host.arguments) {
    if (arg.rfind("--report=", 0) == 0) core_report::setPath(arg.substr(9));
  }
  clipboard = std::make_shared<ui::Clipboard>(host.messenger);
  static ui::Timer poll = ui::Timer::periodic(100ms, readCommands);
  report("core started");
  host.view.runApp(ui::App({.title = "Notes core", .home = ui::Text("Notes")}));
}
