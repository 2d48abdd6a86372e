/*
 * Builds the exceptions of failed channel calls, folding code, message and details into one what()
 * text. Empty parts are left out: code "busy" alone gives "PlatformException(busy)".
 */
#include "ui/channels/channel_errors.h"

#include <utility>

namespace ui {

namespace {

std::string describe(const std::string& code, const std::string& message, const Value& details) {
  std::string text = "PlatformException(" + code;
  if (!message.empty()) text += ", " + message;
  if (!details.isNull()) text += ", " + details.debugString();
  return text + ")";
}

}  // namespace

// The base is initialised before the members, so describe() reads the arguments before they are
// moved from.
PlatformException::PlatformException(std::string code, std::string message, Value details)
    : std::runtime_error(describe(code, message, details)),
      code(std::move(code)),
      message(std::move(message)),
      details(std::move(details)) {}

MissingPluginException::MissingPluginException() : std::runtime_error("not implemented") {}

MissingPluginException::MissingPluginException(const std::string& what)
    : std::runtime_error(what) {}

}  // namespace ui
