/*
 * Supplies the two callbacks through which a folder index reports trouble: one wraps an error code
 * in an exception for `FdExhaustion` to judge and returns its verdict, the other passes a message
 * to `ErrorReporter`.
 */
#include "app/features/fileserver/index_notes.h"

#include <string>
#include <system_error>

#include "app/core/diagnostics/error_reporter.h"
#include "app/core/diagnostics/fd_exhaustion.h"

namespace app {

IndexNotes indexNotesToErrorLog() {
  return {
      .fdExhaustion =
          [](const std::error_code& error, std::string_view where) {
            return FdExhaustion::shared().noteIf(
                std::make_exception_ptr(std::system_error(error, "scan")), std::string(where));
          },
      .note = [](const std::string& message,
                 std::string_view where) { ErrorReporter::note(message, std::string(where)); },
  };
}

}  // namespace app
