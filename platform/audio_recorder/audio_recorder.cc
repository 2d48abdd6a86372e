/*
 * Drives one native recorder through method-channel calls. create has to finish first: the id it
 * stores goes out with the later requests, through idArgs or the map that start builds. Where an
 * answer carries a result, its type is checked before use and a wrong one becomes a
 * PlatformException; start and dispose ignore the answer and simply finish or throw.
 */
#include "platform/audio_recorder/audio_recorder.h"

#include <utility>

namespace platform {

namespace {

ui::PlatformException oddAnswer(const char* method, const ui::Value& answer) {
  return ui::PlatformException("audio_recorder",
                               std::string(method) + " answered " + answer.debugString());
}

}  // namespace

AudioRecorder::AudioRecorder(ui::BinaryMessenger& messenger)
    : channel_(kAudioRecorderChannel, messenger) {}

// Carries -1, the initial id_, until create has finished.
ui::Value AudioRecorder::idArgs() const { return ui::Map{{"id", id_}}; }

ui::Task<void> AudioRecorder::create() {
  ui::Map none;
  ui::Value answer = co_await channel_.invoke("create", std::move(none));
  if (!answer.isInt()) throw oddAnswer("create", answer);
  // Reached only after the type check, so a failed create leaves id_ as it was.
  id_ = answer.asInt();
}

ui::Task<bool> AudioRecorder::hasPermission() {
  ui::Value answer = co_await channel_.invoke("hasPermission", idArgs());
  if (!answer.isBool()) throw oddAnswer("hasPermission", answer);
  co_return answer.asBool();
}

ui::Task<void> AudioRecorder::start(std::string path, AudioRecordConfig config) {
  // Built before the co_await: GCC 12 cannot take a braced list inside one.
  ui::Map args{{"id", id_},
               {"path", std::move(path)},
               {"bitRate", std::int64_t{config.bitRate}},
               {"sampleRate", std::int64_t{config.sampleRate}},
               {"numChannels", std::int64_t{config.numChannels}},
               {"autoGain", config.autoGain},
               {"echoCancel", config.echoCancel},
               {"noiseSuppress", config.noiseSuppress}};
  co_await channel_.invoke("start", std::move(args));
}

ui::Task<std::optional<std::string>> AudioRecorder::stop() {
  ui::Value answer = co_await channel_.invoke("stop", idArgs());
  // Null is a regular result here, so it is sorted out before the string check, which would throw
  // on it.
  if (answer.isNull()) co_return std::nullopt;
  if (!answer.isString()) throw oddAnswer("stop", answer);
  co_return answer.asString();
}

ui::Task<void> AudioRecorder::dispose() { co_await channel_.invoke("dispose", idArgs()); }

}  // namespace platform
