#pragma once

// For tests on a private session bus: an unlocked gnome-keyring, a shell to run secret-tool,
// and a thread that stands in for the program's GTK thread.

#include <functional>
#include <memory>
#include <string>

namespace runner::testing {

struct ShellResult {
  int status;
  std::string out;
};

ShellResult sh(const std::string& command);

// Whether the test runs on a private session bus (scripts/with-session).
bool onPrivateBus();

// Starts gnome-keyring-daemon unlocked, once per process; false when it did not start. It must run
// before anything else touches the bus, or the daemon comes up locked and asks for a password on a
// display.
bool startUnlockedKeyring();

// Turns a GLib main context of its own, as the GTK thread does in the program; what is posted
// runs there, and the asynchronous calls it starts answer there.
class GlibThread {
 public:
  GlibThread();
  ~GlibThread();
  void post(std::function<void()> fn);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace runner::testing
