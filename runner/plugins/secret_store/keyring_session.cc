#include "runner/plugins/secret_store/keyring_session.h"

#include <cstdio>
#include <cstdlib>

namespace runner::testing {

ShellResult sh(const std::string& command) {
  ShellResult result{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.out.append(buffer, n);
  result.status = ::pclose(pipe);
  return result;
}

bool onPrivateBus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

bool startUnlockedKeyring() {
  static const bool started = [] {
    return sh("echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null")
               .status == 0;
  }();
  return started;
}

}  // namespace runner::testing
