#pragma once

// How a server's kind shows in a row: its label and its icon.

#include <string>

#include "app/core/models/server.h"

namespace app {

struct ServerKindLook {
  std::string label;
  std::string icon;  // a Material icon name
  bool outlined = false;
};

ServerKindLook serverKindLook(const Server& server);

}  // namespace app
