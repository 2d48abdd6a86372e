/*
 * Turns errors from the widget toolkit, the loop and direct callers into log records, and rebuilds
 * the interface after failed builds. The hooks set by install feed record, which filters repeats
 * and formats the text; append then writes it, or buffers it until the log path is known. Failed
 * builds take another path: the placeholder arms a timer that raises the generation number, and
 * listeners of that number do the rebuilding.
 */
#include "app/core/diagnostics/error_reporter.h"

#include <iostream>
#include <sstream>

#include "app/core/util/iso_time.h"
#include "app/core/util/text.h"
#include "ui/widgets/layout.h"

namespace app {

namespace {

ErrorReporter* installedReporter = nullptr;

constexpr const char* kToolkitTag = "WIDGETS";
constexpr const char* kAsyncTag = "ASYNC";
constexpr const char* kNoteTag = "NOTE";
constexpr const char* kSeparator = " \u00B7 ";
constexpr std::size_t kStackLines = 40;

// The views point into text, which must outlive them. A final newline adds no empty entry:
// "a\nb\n" gives two lines.
std::vector<std::string_view> lines(std::string_view text, std::size_t most) {
  std::vector<std::string_view> found;
  while (!text.empty() && found.size() < most) {
    auto end = text.find('\n');
    found.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return found;
}

std::string firstLine(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

// Only the first message line and the top three stack lines count, so errors that differ in later
// detail or deeper frames share a key.
std::string dedupKey(const std::string& tag, const std::string& message, const std::string& stack) {
  std::string key = tag + "|" + firstLine(message) + "|";
  auto top = lines(stack, 3);
  for (std::size_t i = 0; i < top.size(); ++i) {
    if (i) key += "|";
    key += top[i];
  }
  return key;
}

std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

ErrorReporter::~ErrorReporter() {
  // The timer's callback captures this, so it must not outlive the reporter. This runs before the
  // early return because a reporter that was never installed can also have scheduled a heal.
  if (healScheduled_) healLoop_->cancelTimer(healTimer_);
  if (installedReporter != this) return;
  installedReporter = nullptr;
  ui::setToolkitErrorHandler({});
  ui::setErrorWidgetBuilder({});
  installLoop_->setErrorHandler({});
}

ErrorReporter& ErrorReporter::shared() {
  if (installedReporter) return *installedReporter;
  static ErrorReporter* processWide = new ErrorReporter;  // outlives every loop and thread
  return *processWide;
}

void ErrorReporter::note(const std::string& message, const std::string& where) {
  shared().record(kNoteTag, message, {}, where);
}

ui::Task<void> ErrorReporter::install(Sources sources) {
  if (installed_) co_return;
  // Set before the first co_await, so a second call made while the version is still awaited
  // returns at once.
  installed_ = true;
  installedReporter = this;
  installLoop_ = &ui::Loop::current();

  ui::ErrorHandler previous = ui::toolkitErrorHandler();
  ui::setToolkitErrorHandler([this, previous](const ui::ErrorDetails& details) {
    record(kToolkitTag, details.text, details.context, details.library + kSeparator);
    if (previous) {
      previous(details);
    } else {
      std::cerr << "error in the " << details.library << " (" << details.context
                << "): " << details.text << '\n';
    }
  });
  installLoop_->setErrorHandler([this](std::exception_ptr error) {
    std::string text = describe(error);
    record(kAsyncTag, text);
    std::cerr << "unhandled error: " << text << '\n';
  });
  ui::setErrorWidgetBuilder(
      [this](const ui::ErrorDetails& details) { return placeholderFor(details); });

  // The version is awaited before the log path is set, so records made meanwhile are buffered.
  // Their headers are already built by then and carry no version.
  try {
    if (sources.version) {
      AppVersion version = co_await sources.version();
      if (!version.name.empty()) version_ = version.name + "+" + std::to_string(version.code);
    }
  } catch (...) {
    version_.clear();
  }
  try {
    if (sources.supportDirectory) {
      logPath_ = sources.supportDirectory() / kErrorLogName;
      // The path has to be set first, or append would put these texts back into the buffer. The
      // exchange empties pending_ before the loop starts.
      for (auto& text : std::exchange(pending_, {})) append(std::move(text));
    }
  } catch (...) {
    logPath_.reset();
  }
}

std::string ErrorReporter::header(const std::string& tag) const {
  std::string line = "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500 " +
                     formatIsoTime(WallClock::now(), TimeZoneForm::local, 6) + kSeparator + tag;
  if (!version_.empty()) line += std::string(kSeparator) + "v" + version_;
  return line + kSeparator + "linux";
}

void ErrorReporter::record(const std::string& tag, const std::string& message,
                           const std::string& stack, const std::string& where) {
  try {
    auto key = dedupKey(tag, message, stack);
    ui::Loop* loop = ui::Loop::currentOrNull();
    ui::TimePoint now =
        loop ? loop->now()
             : std::chrono::time_point_cast<ui::Duration>(std::chrono::steady_clock::now());
    auto seen = lastSeen_.find(key);
    bool repeat = seen != lastSeen_.end() && now - seen->second < kRepeatWindow;
    // The time is refreshed for a dropped repeat too, so an error seen at 0, 9 and 18 s is written
    // once.
    lastSeen_[key] = now;
    if (repeat) return;

    std::string text = header(tag) + "\n" + std::string(trimText(message)) + "\n";
    if (!trimText(where).empty()) text += "где: " + std::string(trimText(where)) + "\n";
    for (auto line : lines(stack, kStackLines)) text += std::string(line) + "\n";
    append(std::move(text));
  } catch (...) {
    // The log never becomes a new source of errors.
  }
}

void ErrorReporter::append(std::string text) {
  if (!logPath_) {
    // A full buffer drops the newcomer, which keeps the earliest records, those closest to the
    // start.
    if (pending_.size() < kPendingLimit) pending_.push_back(std::move(text));
    return;
  }
  try {
    appendToLog(*logPath_, text, limit_);
  } catch (...) {
    // A full disk or a vanished folder loses the record, nothing more.
  }
}

ui::WidgetPtr ErrorReporter::placeholderFor(const ui::ErrorDetails&) {
  scheduleSelfHeal();
  return ui::SizedBox(0.0, 0.0);
}

std::int64_t ErrorReporter::healNow() {
  auto before = generation_.value();
  generation_.setValue(before + 1);
  return before;
}

void ErrorReporter::scheduleSelfHeal() {
  if (healScheduled_) return;
  ui::Loop* loop = ui::Loop::currentOrNull();
  if (!loop) return;
  auto now = loop->now();
  // The window starts at the first heal request, not at a fixed time, and a new one opens only
  // when a request comes more than 600 s later.
  if (!healWindowStart_ || now - *healWindowStart_ > kHealWindow) {
    healWindowStart_ = now;
    healsInWindow_ = 0;
  }
  if (healsInWindow_ >= kHealsPerWindow) return;
  ++healsInWindow_;
  healScheduled_ = true;
  healLoop_ = loop;
  // The wait grows with the count in the window: 200, 400, then 600 ms. healLoop_ keeps the loop
  // that owns the timer, which need not be the one install ran on.
  healTimer_ = loop->addTimer(std::chrono::milliseconds(200) * healsInWindow_, [this] {
    // Cleared before healNow, so a build that fails while listeners react can schedule the next
    // heal.
    healScheduled_ = false;
    healNow();
  });
}

}  // namespace app
