/*
 * Recognises errors that mean file descriptors have run out and remembers the latest one for a
 * limited time. noteIf classifies an error, stores its time and place, and writes a note through
 * the error reporter. A health check can then poll pendingRestart or take the reason, which
 * consumes the record. Times come from the current loop, so those calls need one on their thread.
 */
#include "app/core/diagnostics/fd_exhaustion.h"

#include <cerrno>
#include <chrono>
#include <system_error>

#include "app/core/diagnostics/error_reporter.h"
#include "app/core/util/text.h"

namespace app {

namespace {

struct Described {
  std::optional<std::error_code> osError;
  std::string text;
};

Described describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    return {e.code(), e.what()};
  } catch (const std::exception& e) {
    return {std::nullopt, e.what()};
  } catch (...) {
    return {std::nullopt, "unknown error"};
  }
}

ui::TimePoint now() { return ui::Loop::current().now(); }

}  // namespace

FdExhaustion& FdExhaustion::shared() {
  static FdExhaustion* processWide = new FdExhaustion;
  return *processWide;
}

bool FdExhaustion::looksLike(std::exception_ptr error) {
  Described d = describe(error);
  // EMFILE is the process's own limit and ENFILE the system-wide one.
  if (d.osError && (d.osError->value() == ENFILE || d.osError->value() == EMFILE)) return true;
  // The code's own message joins what(), so an ENOBUFS error can match by its "No buffer space
  // available" text.
  std::string text = asciiLowercase((d.osError ? d.osError->message() : "") + " " + d.text);
  for (const char* sign : {"too many open files", "too many open", "no buffer space"}) {
    if (text.find(sign) != std::string::npos) return true;
  }
  // Cyrillic letters are not lowered above; the system's own message is in this exact form.
  return text.find("слишком много открытых файлов") != std::string::npos ||
         text.find("Слишком много открытых файлов") != std::string::npos;
}

bool FdExhaustion::noteIf(std::exception_ptr error, const std::string& place) {
  if (!looksLike(error)) return false;
  // A later sighting replaces time and place, which starts the five minutes anew.
  last_ = now();
  place_ = place;
  ++count_;
  ErrorReporter::note("Кончились файловые дескрипторы (" + describe(error).text +
                          "). Изнутри процесса это не лечится: ни новый сокет, ни чтение "
                          "каталога уже не открыть — нужен перезапуск приложения. Случай №" +
                          std::to_string(count_) + " за запуск.",
                      place);
  return true;
}

bool FdExhaustion::pendingRestart() const {
  return last_ && now() - *last_ < std::chrono::seconds(300);
}

std::optional<std::string> FdExhaustion::takeRestartReason() {
  if (!pendingRestart()) return std::nullopt;
  std::string reason =
      "кончились файловые дескрипторы (" + place_ + ", случаев: " + std::to_string(count_) + ")";
  // count_ is kept, since it numbers the cases of the whole run; an exhaustion noted after this
  // continues the count.
  last_.reset();
  place_.clear();
  return reason;
}

}  // namespace app
