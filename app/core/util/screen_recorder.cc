/*
 * Records the X11 display into an mp4 file in "#notes" by running ffmpeg as a child process.
 * start() picks a free name and tries with sound, then without; a child that survives the first
 * moments is kept in process_ and its path in output_. stop() takes both out, ends the child by
 * ever harder means and returns the path if a file with content is there. The error text of a
 * failed try stays in lastError_ for lastErrorLooksLikePermission().
 */
#include "app/core/util/screen_recorder.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/core/util/ffmpeg_binary.h"
#include "app/core/util/free_name.h"
#include "app/core/util/text.h"
#include "platform/child_process.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// A child still running after this long counts as recording; one that ends sooner has failed.
constexpr auto kStartJudged = std::chrono::milliseconds(700);
constexpr auto kQuitWait = std::chrono::seconds(8);
constexpr auto kInterruptWait = std::chrono::seconds(4);
constexpr std::size_t kErrorLimit = 4000;

bool taken(const fs::path& path) {
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as taken too.
  return fs::exists(fs::symlink_status(path, error));
}

// The first capture name at which nothing exists yet.
fs::path freePath(const fs::path& dir, const std::string& name) {
  for (int n = 1;; ++n) {
    fs::path path = dir / numberedName(name, n);
    if (!taken(path)) return path;
  }
}

bool nonEmptyFile(const fs::path& path) {
  std::error_code error;
  // On failure file_size returns the largest value, which is above 0, so the error has to be
  // checked after it.
  return fs::is_regular_file(path, error) && fs::file_size(path, error) > 0 && !error;
}

}  // namespace

ScreenRecorder& ScreenRecorder::instance() {
  // Never destroyed: its program is tied to the core's loop, which ends before static objects.
  static auto* recorder = new ScreenRecorder(findFfmpeg);
  return *recorder;
}

ScreenRecorder::ScreenRecorder(FindFfmpeg findFfmpeg) : findFfmpeg_(std::move(findFfmpeg)) {}

ScreenRecorder::~ScreenRecorder() = default;

std::vector<std::string> ScreenRecorder::arguments(const std::string& ffmpeg,
                                                   const std::string& output, bool audio) {
  const char* display = std::getenv("DISPLAY");
  // ffmpeg applies options to the input or output named next, so the order matters: "x11grab" must
  // precede its "-i", the sound input follows the screen, and the output path comes last.
  std::vector<std::string> args = {
      ffmpeg,    "-hide_banner", "-loglevel", "error", "-f",
      "x11grab", "-framerate",   "30",        "-i",    display ? display : ":0.0"};
  if (audio) {
    args.insert(args.end(), {"-f", "pulse", "-i", "default", "-c:a", "aac", "-b:a", "128k"});
  } else {
    args.emplace_back("-an");
  }
  // "-n": a recording never replaces a file, whatever took the name meanwhile.
  args.insert(args.end(),
              {"-vf", "mpdecimate", "-fps_mode", "vfr", "-c:v", "libx265", "-preset", "fast",
               "-crf", "28", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-n", output});
  return args;
}

ui::Task<std::optional<std::string>> ScreenRecorder::start(std::string root, CaptureClock clock) {
  // A start during a recording begins nothing new and returns the path of the running one.
  if (process_) co_return output_;
  const auto ffmpeg = findFfmpeg_();
  if (!ffmpeg || root.empty()) co_return std::nullopt;
  const fs::path notes = fs::path(root) / "#notes";
  std::error_code error;
  fs::create_directories(notes, error);
  if (error) co_return std::nullopt;
  const fs::path output = freePath(notes, captureFileName("mp4", clock));
  lastError_.clear();
  // The second try lets a machine without a usable sound source still record the picture.
  for (bool audio : {true, false}) {
    std::unique_ptr<platform::ChildProcess> child;
    try {
      child = std::make_unique<platform::ChildProcess>(
          arguments(*ffmpeg, output.string(), audio),
          platform::ChildProcess::Options{.input = true, .errorLimit = kErrorLimit});
    } catch (const std::system_error& e) {
      // A program that cannot be started counts as a failed try, not as an error for the caller.
      lastError_ = e.what();
      continue;
    }
    auto judging = child->endsWithin(kStartJudged);
    const bool ended = co_await std::move(judging);
    if (!ended) {
      process_ = std::move(child);
      output_ = output.string();
      co_return output_;
    }
    // The file must go before the next try, which uses the same path: with "-n" ffmpeg would
    // refuse to write over it.
    lastError_ = std::string(trimText(child->errorOutput()));
    // What a failed try left is ours: the name was free when it began.
    fs::remove(output, error);
  }
  co_return std::nullopt;
}

ui::Task<std::optional<std::string>> ScreenRecorder::stop() {
  // The members are emptied before the first co_await, so a second stop() during the waits finds
  // no process and returns nothing.
  auto child = std::move(process_);
  auto output = std::move(output_);
  // A moved-from optional still counts as holding a value, so it needs the reset.
  output_.reset();
  if (!child) co_return std::nullopt;
  // On "q" ffmpeg ends the recording properly and completes the mp4; "+faststart" then has it move
  // the index to the front, which takes longer for a large file.
  child->writeAndClose("q");
  auto quitting = child->endsWithin(kQuitWait);
  const bool quit = co_await std::move(quitting);
  if (!quit) {
    // SIGINT also lets ffmpeg finish its file, SIGKILL does not, so it comes last, after up to 8 +
    // 4 = 12 seconds.
    child->signal(SIGINT);
    auto interrupted = child->endsWithin(kInterruptWait);
    const bool ended = co_await std::move(interrupted);
    if (!ended) child->signal(SIGKILL);
  }
  child.reset();
  if (output && nonEmptyFile(*output)) co_return output;
  co_return std::nullopt;
}

bool ScreenRecorder::lastErrorLooksLikePermission() const {
  // The text is lowercased first, so the words in the list have to be lowercase to match.
  const std::string error = asciiLowercase(lastError_);
  for (const char* word :
       {"input/output error", "permission", "not permitted", "operation not authorized"}) {
    if (error.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace app
