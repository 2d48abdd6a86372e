#pragma once

// The core's one entry point, and what the program hands it.

#include <string>
#include <vector>

namespace ui {
class BinaryMessenger;
class Loop;
class View;
}  // namespace ui

namespace app {

// The version the program reports to the core's update check and about box.
inline constexpr int kVersionCode = 2673;
inline constexpr const char* kVersionName = "2.2.77";

// Everything here belongs to the core's thread and lives until the core's loop stops.
struct CoreHost {
  ui::Loop& loop;
  ui::BinaryMessenger& messenger;      // the core's end of the channels
  ui::View& view;                      // the main window
  std::vector<std::string> arguments;  // the command line after the program name
};

// The program calls it once, on the core's thread, before the loop runs; the core starts its
// work and returns.
void coreMain(const CoreHost& host);

class CoreApp;
// What coreMain does: starts the core, which lives as long as the process.
CoreApp& startCore(const CoreHost& host);

}  // namespace app
