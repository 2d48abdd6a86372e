#pragma once

// Where errors of builds and input handlers go, and what shows in place of a failed build.
// Both hooks are process-wide, like the toolkit's own: the app installs them once at start.

#include <exception>
#include <functional>
#include <string>

#include "ui/widgets/widget.h"

namespace ui {

struct ErrorDetails {
  std::exception_ptr error;
  std::string text;     // what() of the error, or "unknown error"
  std::string library;  // "widgets library" for builds, "gesture library" for handlers
  std::string context;  // the widget or event that failed
};

using ErrorHandler = std::function<void(const ErrorDetails&)>;
using ErrorWidgetBuilder = std::function<WidgetPtr(const ErrorDetails&)>;

// Empty restores the default, which writes the error to stderr.
void setToolkitErrorHandler(ErrorHandler handler);
ErrorHandler toolkitErrorHandler();
void reportToolkitError(const ErrorDetails& details);
ErrorDetails describeError(std::exception_ptr error, std::string library, std::string context);

// Empty restores the default, an "error" primitive with the error's text.
void setErrorWidgetBuilder(ErrorWidgetBuilder builder);
WidgetPtr buildErrorWidget(const ErrorDetails& details);

}  // namespace ui
