/*
 * Runs one microphone recording from the first press to the saved file. start() works on a local
 * recorder and moves it, the temporary path and the slot into the members only once the platform
 * has started; stopAndSave() moves them out again before it first waits. A non-null recorder_
 * therefore marks a running recording, while starting_ covers the time start() is suspended.
 */
#include "app/core/util/voice_note_recorder.h"

#include <exception>
#include <system_error>
#include <utility>

#include "app/core/util/free_name.h"
#include "app/core/util/private_temp.h"

namespace app {

namespace {

// Rethrows the error to sort it by type; a platform error with an empty message is told by its
// code.
std::string reasonOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ui::PlatformException& e) {
    return e.message.empty() ? e.code : e.message;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

VoiceNoteRecorder::VoiceNoteRecorder(ui::BinaryMessenger& messenger, CaptureClock clock)
    : messenger_(messenger), clock_(std::move(clock)) {}

VoiceNoteRecorder::~VoiceNoteRecorder() = default;

ui::Task<void> VoiceNoteRecorder::release(std::unique_ptr<platform::AudioRecorder> recorder) {
  try {
    co_await recorder->dispose();
  } catch (...) {
    // Nothing is left to do with a recorder that will not go.
  }
}

ui::Task<bool> VoiceNoteRecorder::start(std::string slot) {
  if (recorder_) co_return true;
  // A second press while the first start is under way must not open a second microphone.
  if (starting_) co_return false;
  starting_ = true;
  lastError_.clear();
  auto recorder = std::make_unique<platform::AudioRecorder>(messenger_);
  std::optional<std::filesystem::path> path;
  std::exception_ptr failure;
  try {
    co_await recorder->create();
    if (co_await recorder->hasPermission()) {
      // Taken exclusively, so that two recordings in one second never share a file.
      path = createPrivateTempFile(captureFileName("m4a", clock_)).path();
      const platform::AudioRecordConfig config;
      co_await recorder->start(path->string(), config);
      recorder_ = std::move(recorder);
      tempPath_ = std::move(path);
      slot_ = std::move(slot);
      starting_ = false;
      co_return true;
    }
    lastError_ = "mic";
  } catch (...) {
    // Kept for later because co_await is not allowed inside a handler, and the release below needs
    // one.
    failure = std::current_exception();
  }
  if (failure) lastError_ = reasonOf(failure);
  // Set only when the file was created and the start then failed; a refused microphone never gets
  // this far.
  if (path) {
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
  }
  co_await release(std::move(recorder));
  starting_ = false;
  co_return false;
}

ui::Task<std::optional<std::filesystem::path>> VoiceNoteRecorder::stopAndSave(
    std::filesystem::path root) {
  // Emptied before the first wait, so recording() is already false while the platform stops.
  auto recorder = std::move(recorder_);
  auto tempPath = std::exchange(tempPath_, std::nullopt);
  slot_.reset();
  if (!recorder) co_return std::nullopt;
  std::optional<std::string> finished;
  try {
    finished = co_await recorder->stop();
  } catch (...) {
    // The temporary file is tried instead.
  }
  co_await release(std::move(recorder));

  std::optional<std::filesystem::path> file =
      finished ? std::filesystem::path(*finished) : tempPath;
  std::error_code error;
  // file_size() gives a huge value on failure, not 0, so the error code is checked last.
  if (!file || root.empty() || !std::filesystem::is_regular_file(*file, error) ||
      std::filesystem::file_size(*file, error) == 0 || error) {
    co_return std::nullopt;
  }
  const auto notes = root / "#notes";
  std::filesystem::create_directories(notes, error);
  if (error) co_return std::nullopt;
  auto saved = copyToFreeName(notes, captureFileName("m4a", clock_), *file);
  // The recording is removed only once its copy exists.
  if (saved) std::filesystem::remove(*file, error);
  co_return saved;
}

}  // namespace app
