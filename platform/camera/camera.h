#pragma once

// A camera facility of the program, for the app's camera page. This desktop program registers
// none (its photo button opens a camera window of its own), so every call answers
// MissingPluginException there.
//
// Channel "skelvan/camera" (method channel, standard codec). The native side answers:
//   "availableCameras"    {}              -> [{"name": s, "lensDirection": "front" | "back" |
//                                             "external"}]
//   "create"              {"name": s}     -> the new controller's id (int)
//   "initialize"          {"id": int}     -> {"previewWidth": int, "previewHeight": int}
//   "takePicture"         {"id": int}     -> the path of the picture file
//   "startVideoRecording" {"id": int}     -> null
//   "stopVideoRecording"  {"id": int}     -> the path of the video file
//   "dispose"             {"id": int}     -> null
// The preview is the platform view "camera" with {"id": int}.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/channels/method_channel.h"

namespace platform {

inline constexpr const char* kCameraChannel = "skelvan/camera";

struct CameraDescription {
  std::string name;
  std::string lensDirection;
  friend bool operator==(const CameraDescription&, const CameraDescription&) = default;
};

// Each call throws the native side's PlatformException, or MissingPluginException.
ui::Task<std::vector<CameraDescription>> availableCameras(ui::BinaryMessenger& messenger);

// One opened camera. The messenger must outlive it.
class CameraController {
 public:
  CameraController(ui::BinaryMessenger& messenger, CameraDescription camera);

  ui::Task<void> initialize();
  bool initialized() const { return previewWidth_ > 0 && previewHeight_ > 0; }
  // The preview's width over its height; 1 before initialize.
  double aspectRatio() const;
  std::int64_t id() const { return id_; }

  ui::Task<std::string> takePicture();
  ui::Task<void> startVideoRecording();
  ui::Task<std::string> stopVideoRecording();
  ui::Task<void> dispose();

 private:
  ui::Task<std::string> pathFrom(const char* method);

  ui::MethodChannel channel_;
  CameraDescription camera_;
  std::int64_t id_ = -1;
  int previewWidth_ = 0;
  int previewHeight_ = 0;
};

}  // namespace platform
