#pragma once

// The core's error log "ui-errors.log": every error that reaches the widget layer or the loop
// unhandled, and every note of the other parts of the core. Repeats within 10 s are dropped,
// records made before the log's folder is known wait in a small buffer, and the file is kept
// small. It also drives the self-heal: a piece of screen that fails to build shows nothing and
// the interface below `UiSelfHealScope` is rebuilt, at most three times in ten minutes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/diagnostics/error_log_file.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "ui/loop/loop.h"
#include "ui/loop/task.h"
#include "ui/widgets/change_notifier.h"
#include "ui/widgets/errors.h"
#include "ui/widgets/widget.h"

namespace app {

inline constexpr const char* kErrorLogName = "ui-errors.log";

class ErrorReporter {
 public:
  // Where install finds the program's version and the app's support folder.
  struct Sources {
    std::function<ui::Task<AppVersion>()> version;
    std::function<std::filesystem::path()> supportDirectory;
  };

  ErrorReporter() = default;
  // An installed reporter takes its hooks with it.
  ~ErrorReporter();
  ErrorReporter(const ErrorReporter&) = delete;
  ErrorReporter& operator=(const ErrorReporter&) = delete;

  // The installed reporter, else the process-wide one that start-up installs.
  static ErrorReporter& shared();
  // A "NOTE" record; never throws.
  static void note(const std::string& message, const std::string& where = {});

  // Installs the hooks of the widget layer and the loop, learns the version and the log's
  // place, and writes what was buffered. A second call does nothing. Never throws.
  ui::Task<void> install(Sources sources);

  // One record; a repeat of the same error within 10 s is dropped. Never throws.
  void record(const std::string& tag, const std::string& message, const std::string& stack = {},
              const std::string& where = {});

  // What shows where a piece of screen failed to build: nothing. Schedules a self-heal.
  ui::WidgetPtr placeholderFor(const ui::ErrorDetails& details);
  // Starts a new generation of the interface; returns the one before.
  std::int64_t healNow();
  ui::ValueNotifier<std::int64_t>& uiGeneration() { return generation_; }

  const std::optional<std::filesystem::path>& logPath() const { return logPath_; }
  std::optional<std::filesystem::path> logFolder() const {
    if (!logPath_) return std::nullopt;
    return logPath_->parent_path();
  }
  void setSizeLimit(LogSizeLimit limit) { limit_ = limit; }

  static constexpr std::size_t kPendingLimit = 50;
  static constexpr auto kRepeatWindow = std::chrono::seconds(10);
  static constexpr auto kHealWindow = std::chrono::seconds(600);
  static constexpr int kHealsPerWindow = 3;

 private:
  void append(std::string text);
  void scheduleSelfHeal();
  std::string header(const std::string& tag) const;

  bool installed_ = false;
  std::string version_;
  std::optional<std::filesystem::path> logPath_;
  LogSizeLimit limit_;
  std::vector<std::string> pending_;
  std::map<std::string, ui::TimePoint> lastSeen_;
  ui::ValueNotifier<std::int64_t> generation_{0};
  std::optional<ui::TimePoint> healWindowStart_;
  int healsInWindow_ = 0;
  bool healScheduled_ = false;
  ui::Loop* installLoop_ = nullptr;
  ui::Loop* healLoop_ = nullptr;
  ui::Loop::TimerId healTimer_ = 0;
};

}  // namespace app
