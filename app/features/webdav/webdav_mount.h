#pragma once

// Mounting a connection as a drive of the desktop: "gio mount", else the desktop's handler of
// "dav://" addresses through "xdg-open". Only web addresses are handed on, each program is
// bounded in time and reads nothing: a mount that asks for a password fails instead of
// waiting for ever.

#include <chrono>
#include <optional>
#include <string>

#include "app/features/webdav/webdav_connection.h"
#include "ui/loop/task.h"

namespace app {

struct WebDavMountResult {
  bool ok = false;
  std::string error;
  bool operator==(const WebDavMountResult&) const = default;
};

struct WebDavMount {
  static constexpr std::chrono::seconds kProgramLimit{60};

  // The "dav" or "davs" address with the user name, without the password; none for an
  // address that is not http or https.
  static std::optional<std::string> mountTarget(const WebDavConnection& connection);
  // Never throws.
  static ui::Task<WebDavMountResult> mount(WebDavConnection connection);
};

}  // namespace app
