#pragma once

#include <stdexcept>

namespace app {

// A share link or WireGuard configuration that cannot be read; the screens show what()
// unchanged.
class ServerConfigFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace app
