/*
 * Gets the message out of a captured exception by rethrowing it, the standard way to reach its
 * type.
 */
#include "app/features/routing/load_error_text.h"

#include <stdexcept>

namespace app {

std::string loadErrorText(std::exception_ptr error) {
  try {
    // Rethrowing a null pointer is undefined, so it falls through to the fixed text.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown error";
}

}  // namespace app
