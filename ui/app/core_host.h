#pragma once

// What the program hands the core when it starts it on the core's thread.

#include <string>
#include <vector>

namespace ui {

class BinaryMessenger;
class Loop;
class View;

// Everything here belongs to the core's thread and lives until the core's loop stops.
struct CoreHost {
  Loop& loop;
  BinaryMessenger& messenger;          // the core's end of the channels
  View& view;                          // the main window
  std::vector<std::string> arguments;  // the command line after the program name
};

// The core's entry point: called once, on the core's thread, before the loop runs; the core
// starts its work and returns.
using CoreEntry = void (*)(const CoreHost& host);

}  // namespace ui
