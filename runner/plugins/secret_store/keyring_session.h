#pragma once

// For tests on a private session bus: an unlocked gnome-keyring, and a shell to run secret-tool.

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

}  // namespace runner::testing
