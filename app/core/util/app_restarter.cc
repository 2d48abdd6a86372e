/*
 * Starts a fresh copy of the app and ends the current one. restart is the limited path: it checks
 * the time of the last restart, records the new one in memory and in a stamp file, spawns the copy
 * and quits a second later. takeOver skips the limit and the stamp. The file carries the limit
 * over to the new process, whose memory starts empty.
 */
#include "app/core/util/app_restarter.h"

#include <spawn.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "app/core/diagnostics/error_reporter.h"
#include "app/core/util/iso_time.h"
#include "app/core/util/text.h"
#include "ui/loop/time.h"

extern char** environ;

namespace app {

namespace {

constexpr const char* kWhere = "AppRestarter.restart";

AppRestarter*& sharedRestarter() {
  static AppRestarter* restarter = nullptr;
  return restarter;
}

}  // namespace

std::filesystem::path AppRestarter::runningExecutable() {
  std::error_code ignored;
  // A failed read of the link gives an empty path instead of an exception.
  return installedPath(std::filesystem::read_symlink("/proc/self/exe", ignored));
}

std::filesystem::path AppRestarter::installedPath(const std::filesystem::path& running) {
  constexpr std::string_view kDeleted = " (deleted)";
  std::string text = running.string();
  // Linux adds this suffix to the link once the running file has been unlinked, as when an update
  // replaces it. For example, "/opt/x/app (deleted)" becomes "/opt/x/app", where the new file now
  // lies.
  if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
  return text;
}

AppRestarter& AppRestarter::shared() {
  if (!sharedRestarter()) {
    sharedRestarter() =
        new AppRestarter({.executable = runningExecutable(),
                          .stampFolder = [] { return ErrorReporter::shared().logFolder(); },
                          .quit = [] { std::exit(0); }});
  }
  return *sharedRestarter();
}

// Replaces the shared instance and destroys the old one, so references obtained earlier from
// shared() end here. Called before the first shared(), it prevents the default setup from being
// built.
void AppRestarter::configure(Setup setup) {
  delete sharedRestarter();
  sharedRestarter() = new AppRestarter(std::move(setup));
}

// No folder, no file and any exception all give no stamp, which allowedNow takes as no earlier
// restart.
std::optional<AppRestarter::Clock::time_point> AppRestarter::readStamp() const {
  try {
    auto folder = setup_.stampFolder ? setup_.stampFolder() : std::nullopt;
    if (!folder) return std::nullopt;
    std::ifstream in(*folder / kRestartStampName);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return parseIsoTime(std::string(trimText(text.str())));
  } catch (...) {
    return std::nullopt;
  }
}

void AppRestarter::writeStamp(Clock::time_point when) const {
  try {
    auto folder = setup_.stampFolder ? setup_.stampFolder() : std::nullopt;
    if (!folder) return;
    std::ofstream(*folder / kRestartStampName, std::ios::trunc)
        << formatIsoTime(when, TimeZoneForm::utc, 3);
  } catch (...) {
    // Only the limit across restarts is lost.
  }
}

ui::Task<bool> AppRestarter::allowedNow() {
  // The time in memory wins; the file matters only until this process makes its own first attempt.
  auto last = last_ ? last_ : readStamp();
  co_return !last || setup_.now() - *last >= kMinimumGap;
}

void AppRestarter::spawnDetached() const {
  std::vector<std::string> argv{setup_.executable.string()};
  argv.insert(argv.end(), setup_.arguments.begin(), setup_.arguments.end());
  std::vector<char*> args;
  // These pointers lead into the strings of argv, so argv must not change or go away before
  // posix_spawn has returned.
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own keeps the new process from being tied to this one's terminal and process
  // group.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The new instance opens its own connections; inherited ones would keep ours alive.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const std::string folder = setup_.executable.parent_path().string();
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  int result = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number directly and does not report it through errno.
  if (result != 0) throw std::system_error(result, std::generic_category(), argv[0]);
}

void AppRestarter::takeOver() {
  try {
    spawnDetached();
  } catch (const std::exception& e) {
    ErrorReporter::note(std::string("Перезапуск после обновления не удался: ") + e.what(), kWhere);
  }
  // Quits even when the spawn failed, unlike restart, which keeps the app running in that case.
  if (setup_.quit) setup_.quit();
}

ui::Task<bool> AppRestarter::restart(std::string reason) {
  if (!co_await allowedNow()) co_return false;
  last_ = setup_.now();
  // Written before the spawn, so the new instance already finds the stamp and is held to the same
  // gap. A spawn that then fails still uses up the attempt.
  writeStamp(*last_);
  ErrorReporter::note("Автоперезапуск приложения: " + reason, kWhere);
  try {
    spawnDetached();
  } catch (const std::exception& e) {
    ErrorReporter::note(std::string("Автоперезапуск не удался: ") + e.what(), kWhere);
    co_return false;
  }
  // Both instances run during this second. With the default setup quit ends the process, so the
  // final true reaches a caller only when quit is empty or returns.
  co_await ui::delay(std::chrono::seconds(1));
  if (setup_.quit) setup_.quit();
  co_return true;
}

}  // namespace app
