#pragma once

// The program's side of the core's audio recorder ("skelvan/audio_recorder"): a GStreamer
// pipeline from the sound server's default source through GStreamer's AAC encoder into an
// .m4a file. The desktop has no microphone permission of its own: access is the sound
// server's, so "hasPermission" is always true and a start without a usable source fails with
// the reason. Runs on the GTK thread, where the pipelines' bus messages arrive too.

#include <cstdint>
#include <map>
#include <memory>

#include "ui/channels/binary_messenger.h"
#include "ui/channels/standard_codec.h"

namespace runner {

class AudioRecorderPlugin {
 public:
  AudioRecorderPlugin();
  ~AudioRecorderPlugin();
  AudioRecorderPlugin(const AudioRecorderPlugin&) = delete;
  AudioRecorderPlugin& operator=(const AudioRecorderPlugin&) = delete;

  // Answers through `reply`: at once, or for "start" and "stop" once the pipeline got there.
  void handle(ui::MethodCall call, ui::BinaryMessenger::Reply reply);

  struct Recording;

 private:
  std::int64_t nextId_ = 0;
  std::map<std::int64_t, std::unique_ptr<Recording>> recordings_;
};

}  // namespace runner
