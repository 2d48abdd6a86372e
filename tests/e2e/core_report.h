#pragma once

// What the test cores tell the end-to-end tests: lines in the report file named on their
// command line, and boxes that report their window rectangle under a name.

#include <string>
#include <vector>

#include "ui/widgets/widget.h"

namespace core_report {

void setPath(std::string path);
const std::string& path();
// Appends a line; nothing without a path.
void line(const std::string& text);
struct Command {
  std::string word;
  std::string rest;
};
// The lines of the file "commands" beside the report past the first `taken`, which then
// counts them too; each split at its first blank.
std::vector<Command> newCommands(int& taken);

// The child in a box that reports "rect NAME X Y W H" whenever its rectangle changes.
ui::WidgetPtr tracked(const std::string& name, ui::WidgetPtr child);

}  // namespace core_report
