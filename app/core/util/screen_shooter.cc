/*
 * Takes a screenshot by trying a fixed list of outside programs in order until one yields a
 * picture. Each try resolves the program, runs it against a new path in the private folder, and
 * accepts the result only on exit code 0 with a non-empty file. An accepted picture is moved into
 * the notes folder under a free name; after any other outcome the leftover is removed and the next
 * program gets its turn. The steps are coroutines, so the caller's loop keeps running while a
 * program works.
 */
#include "app/core/util/screen_shooter.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "app/core/util/ffmpeg_binary.h"
#include "app/core/util/free_name.h"
#include "app/core/util/private_temp.h"
#include "platform/child_process.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// Applies to each program, not to the whole capture: two hanging programs cost 40 s before the
// third is tried.
constexpr auto kProgramLimit = std::chrono::seconds(20);

// One way to take the picture. The program is a full path or a bare name to look up in PATH, and
// args builds the arguments after the program name from the output path.
struct Shot {
  std::string program;
  std::string ext;
  std::function<std::vector<std::string>(const std::string&)> args;
};

// An unset variable and an empty one both read as "".
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The order is the order of preference. ffmpeg is listed only outside Wayland, because x11grab
// reads an X display.
std::vector<Shot> shots(bool wayland, const std::string& display) {
  std::vector<Shot> list;
  if (!wayland) {
    if (auto ffmpeg = findFfmpeg()) {
      // "-n": the private path is fresh, and nothing is ever replaced.
      list.push_back({*ffmpeg, "jpg", [display](const std::string& out) {
                        return std::vector<std::string>{
                            "-hide_banner", "-loglevel", "error", "-f", "x11grab", "-i", display,
                            "-frames:v",    "1",         "-q:v",  "3",  "-n",      out};
                      }});
    }
  }
  // For programs that take the output path as their last argument. The inner lambda holds its own
  // copy of the leading arguments, since it is called after this function has returned.
  auto plain = [](std::vector<std::string> before) {
    return [before](const std::string& out) {
      auto args = before;
      args.push_back(out);
      return args;
    };
  };
  list.push_back({"grim", "png", plain({})});
  list.push_back({"gnome-screenshot", "png", plain({"-f"})});
  list.push_back({"spectacle", "png", plain({"-b", "-n", "-o"})});
  list.push_back({"xfce4-screenshooter", "png", plain({"-f", "-s"})});
  list.push_back({"scrot", "png", plain({})});
  list.push_back({"maim", "png", plain({})});
  list.push_back({"import", "png", plain({"-window", "root"})});
  return list;
}

// A path in the private folder that nothing holds yet.
fs::path freshPrivatePath(const std::string& name) {
  // Counts across all captures of the process, giving names such as
  // "shot-1-2025-03-07_09-05-02.png".
  static int serial = 0;
  for (;;) {
    fs::path path = privateTempDir() / ("shot-" + std::to_string(++serial) + "-" + name);
    std::error_code error;
    // symlink_status does not follow links, so a dangling link also counts as taken.
    if (!fs::exists(fs::symlink_status(path, error))) return path;
  }
}

bool nonEmptyFile(const fs::path& path) {
  std::error_code error;
  // A link is refused here even if it leads to a picture. On failure file_size returns the largest
  // value, which passes "> 0", so the error is tested last.
  return fs::is_regular_file(fs::symlink_status(path, error)) && fs::file_size(path, error) > 0 &&
         !error;
}

// Program and out are references held across the waits; the caller must keep both alive until the
// task is done.
ui::Task<bool> runShot(const std::string& program, std::vector<std::string> args,
                       const fs::path& out) {
  args.insert(args.begin(), program);
  std::optional<platform::ChildProcess> child;
  try {
    // A program that cannot be started throws here, which counts as a failed try and not as the
    // end of the capture.
    child.emplace(args, platform::ChildProcess::Options{});
  } catch (const std::system_error&) {
    co_return false;
  }
  auto ending = child->endsWithin(kProgramLimit);
  const bool ended = co_await std::move(ending);
  // At the limit the exit code is not waited for, as that could take as long as the program hangs.
  if (!ended) co_return false;
  auto exiting = child->exited();
  const int code = co_await std::move(exiting);
  co_return code == 0 && nonEmptyFile(out);
}

}  // namespace

std::optional<std::string> ScreenShooter::which(const std::string& name) {
  std::stringstream path(environment("PATH"));
  std::string folder;
  while (std::getline(path, folder, ':')) {
    // Shells read an empty PATH entry as the working folder; here it is skipped.
    if (folder.empty()) continue;
    fs::path candidate = fs::path(folder) / name;
    std::error_code error;
    // Folders can pass the X_OK test too, so the file type is checked as well. Links are followed.
    if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
  }
  return std::nullopt;
}

ui::Task<std::optional<std::string>> ScreenShooter::capture(std::string root, CaptureClock clock) {
  // With an empty root the notes folder would become a relative path below the working folder.
  if (root.empty()) co_return std::nullopt;
  const fs::path notes = fs::path(root) / "#notes";
  std::error_code error;
  fs::create_directories(notes, error);
  if (error) co_return std::nullopt;
  const bool wayland = !environment("WAYLAND_DISPLAY").empty();
  const char* display = std::getenv("DISPLAY");
  for (const auto& shot : shots(wayland, display ? display : ":0.0")) {
    std::string program = shot.program;
    // A program with a slash, such as the ffmpeg path found earlier, is used as it is.
    if (program.find('/') == std::string::npos) {
      auto found = which(program);
      if (!found) continue;
      program = *found;
    }
    // Built for each try, as the extension depends on the program.
    const std::string name = captureFileName(shot.ext, clock);
    fs::path out;
    try {
      out = freshPrivatePath(name);
    } catch (const std::system_error&) {
      // Without a private path no later program could run either, so the whole capture ends.
      co_return std::nullopt;
    }
    auto running = runShot(program, shot.args(out.string()), out);
    const bool taken = co_await std::move(running);
    if (taken) {
      // If the move fails, the loop falls through to the removal and goes on with the next
      // program.
      if (auto moved = moveToFreeName(notes, name, out)) co_return moved->string();
    }
    fs::remove(out, error);
  }
  co_return std::nullopt;
}

}  // namespace app
