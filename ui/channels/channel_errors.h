#pragma once

// The two ways a channel call fails that callers tell apart: the other side answered with an
// error, or it has no handler for the method ("not implemented").

#include <stdexcept>
#include <string>

#include "ui/channels/value.h"

namespace ui {

class PlatformException : public std::runtime_error {
 public:
  explicit PlatformException(std::string code, std::string message = {}, Value details = {});

  std::string code;
  std::string message;
  Value details;
};

class MissingPluginException : public std::runtime_error {
 public:
  MissingPluginException();
  explicit MissingPluginException(const std::string& what);
};

}  // namespace ui
