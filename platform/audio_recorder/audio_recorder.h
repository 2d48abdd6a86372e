#pragma once

// The desktop's audio recorder, reached through the program's audio recorder plug-in; one
// object per recording.
//
// Channel "skelvan/audio_recorder" (method channel, standard codec). The native side answers:
//   "create"        {}                 -> the new recorder's id (int)
//   "hasPermission" {"id": int}        -> whether the microphone may be used (bool)
//   "start"         {"id": int, "path": s, "bitRate": int, "sampleRate": int,
//                    "numChannels": int, "autoGain": bool, "echoCancel": bool,
//                    "noiseSuppress": bool}
//                   -> null once recording runs; PlatformException "audio_recorder" with the
//                      reason when it cannot (no sound server, no source…)
//   "stop"          {"id": int}        -> the path of the finished AAC-LC .m4a file, or null
//                                         when nothing was finished
//   "dispose"       {"id": int}        -> null; a recording still running is dropped

#include <cstdint>
#include <optional>
#include <string>

#include "ui/channels/method_channel.h"

namespace platform {

inline constexpr const char* kAudioRecorderChannel = "skelvan/audio_recorder";

struct AudioRecordConfig {
  int bitRate = 128000;
  int sampleRate = 44100;
  int numChannels = 2;
  bool autoGain = false;
  bool echoCancel = false;
  bool noiseSuppress = false;
};

class AudioRecorder {
 public:
  // The messenger must outlive the recorder.
  explicit AudioRecorder(ui::BinaryMessenger& messenger);

  // Each throws the native side's PlatformException, or MissingPluginException in a program
  // without the plug-in.
  ui::Task<void> create();
  ui::Task<bool> hasPermission();
  ui::Task<void> start(std::string path, AudioRecordConfig config);
  ui::Task<std::optional<std::string>> stop();
  ui::Task<void> dispose();

 private:
  ui::Value idArgs() const;

  ui::MethodChannel channel_;
  std::int64_t id_ = -1;
};

}  // namespace platform
