#pragma once

// Voice notes: one recording at a time for the whole app, from the microphone into a file of
// the app's temporary folder, and on stop into "#notes" below the slot's folder under a free
// capture name. The slot that started a recording is kept, so that only its button stops it.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/core/util/capture_name.h"
#include "platform/audio_recorder/audio_recorder.h"
#include "ui/loop/task.h"

namespace app {

class VoiceNoteRecorder {
 public:
  // The messenger must outlive the recorder.
  explicit VoiceNoteRecorder(ui::BinaryMessenger& messenger,
                             CaptureClock clock = std::chrono::system_clock::now);
  ~VoiceNoteRecorder();

  // True when a voice note records afterwards, also when one already did. On false,
  // lastError() is "mic" for a refused microphone, else the failure's text.
  ui::Task<bool> start(std::string slot);
  // Stops the recording and saves it below `root`; the saved file, or none (nothing recorded,
  // an empty recording, an empty root or a failed copy, which leaves the recording in place).
  ui::Task<std::optional<std::filesystem::path>> stopAndSave(std::filesystem::path root);

  bool recording() const { return recorder_ != nullptr; }
  // The client id of the slot whose recording runs; none when idle.
  const std::optional<std::string>& slot() const { return slot_; }
  const std::string& lastError() const { return lastError_; }

 private:
  static ui::Task<void> release(std::unique_ptr<platform::AudioRecorder> recorder);

  ui::BinaryMessenger& messenger_;
  CaptureClock clock_;
  std::unique_ptr<platform::AudioRecorder> recorder_;
  std::optional<std::filesystem::path> tempPath_;
  std::optional<std::string> slot_;
  std::string lastError_;
  bool starting_ = false;
};

}  // namespace app
