/*
 * Passes text between a test core and its test through two files in one folder: report lines are
 * appended to one, and commands are read from the other. The report path is process-wide state, so
 * setPath has to run before anything else; lines sent earlier are dropped. Boxes made by tracked()
 * write to the same report from their layout callback.
 */
#include "core_report.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "ui/widgets/primitive.h"

namespace core_report {

namespace {

std::string& reportPath() {
  static std::string value;
  return value;
}

class TrackedElement : public ui::PrimitiveElement {
 public:
  void layoutChanged() override {
    auto r = rect();
    if (!r) return;
    char text[160];
    std::snprintf(text, sizeof text, "rect %s %.0f %.0f %.0f %.0f",
                  primitive().props.getString("name").c_str(), r->x, r->y, r->width, r->height);
    line(text);
  }
};

class Tracked : public ui::Primitive {
 public:
  using ui::Primitive::Primitive;
  std::unique_ptr<ui::Element> createElement() const override {
    return std::make_unique<TrackedElement>();
  }
};

}  // namespace

void setPath(std::string path) { reportPath() = std::move(path); }

const std::string& path() { return reportPath(); }

void line(const std::string& text) {
  if (reportPath().empty()) return;
  // The file is opened and closed for each line, so a test polling it sees the line at once.
  std::ofstream(reportPath(), std::ios::app) << text << '\n' << std::flush;
}

std::vector<Command> newCommands(int& taken) {
  std::ifstream in(path().substr(0, path().rfind('/')) + "/commands");
  std::vector<Command> commands;
  std::string line;
  for (int n = 0; std::getline(in, line); ++n) {
    if (n < taken) continue;
    ++taken;
    std::istringstream words(line);
    Command command;
    words >> command.word;
    std::getline(words >> std::ws, command.rest);
    commands.push_back(std::move(command));
  }
  return commands;
}

ui::WidgetPtr tracked(const std::string& name, ui::WidgetPtr child) {
  auto p = std::make_shared<Tracked>("padding");
  p->props.set("name", name);
  p->track = true;
  p->children.push_back({std::move(child), nullptr});
  return p;
}

}  // namespace core_report
