/*
 * Holds the two process-wide error hooks and their defaults. A failed build passes through here in
 * order: the exception is described, the details are reported, and a widget is built from them to
 * stand in the child's place.
 */
#include "ui/widgets/errors.h"

#include <iostream>

#include "ui/widgets/primitive.h"

namespace ui {

namespace {
// The static is created on first use, so a hook can be set even during static initialisation
// elsewhere.
ErrorHandler& handlerSlot() {
  static ErrorHandler handler;
  return handler;
}
ErrorWidgetBuilder& builderSlot() {
  static ErrorWidgetBuilder builder;
  return builder;
}
}  // namespace

void setToolkitErrorHandler(ErrorHandler handler) { handlerSlot() = std::move(handler); }
ErrorHandler toolkitErrorHandler() { return handlerSlot(); }

void reportToolkitError(const ErrorDetails& details) {
  if (auto& handler = handlerSlot()) {
    handler(details);
    return;
  }
  std::cerr << "error in the " << details.library << " (" << details.context
            << "): " << details.text << '\n';
}

// `error` must not be null, as it is rethrown to learn its type. Anything not derived from
// `std::exception` keeps the text "unknown error".
ErrorDetails describeError(std::exception_ptr error, std::string library, std::string context) {
  ErrorDetails details{error, "unknown error", std::move(library), std::move(context)};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    details.text = e.what();
  } catch (...) {
  }
  return details;
}

void setErrorWidgetBuilder(ErrorWidgetBuilder builder) { builderSlot() = std::move(builder); }

WidgetPtr buildErrorWidget(const ErrorDetails& details) {
  if (auto& builder = builderSlot()) return builder(details);
  return PrimitiveBuilder("error").prop("message", details.text);
}

}  // namespace ui
