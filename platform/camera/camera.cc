/*
 * Lists cameras and runs one of them over the camera channel. A controller is opened by
 * initialize, which asks for an id and then for the preview size; the id goes with the later
 * requests, and the size decides whether the controller counts as initialized. dispose puts both
 * back to their starting values. Malformed answers become PlatformExceptions that quote the
 * answer.
 */
#include "platform/camera/camera.h"

#include <utility>

namespace platform {

namespace {

ui::PlatformException oddAnswer(const char* method, const ui::Value& answer) {
  return ui::PlatformException("camera", std::string(method) + " answered " + answer.debugString());
}

// Null stands for a missing key and for a value that is no map, so callers need one check for
// both. The pointer reaches into the map and is good only while that answer lives.
const ui::Value* field(const ui::Value& map, const char* key) {
  return map.isMap() ? map.find(key) : nullptr;
}

}  // namespace

ui::Task<std::vector<CameraDescription>> availableCameras(ui::BinaryMessenger& messenger) {
  ui::MethodChannel channel(kCameraChannel, messenger);
  ui::Map none;
  ui::Value answer = co_await channel.invoke("availableCameras", std::move(none));
  if (!answer.isList()) throw oddAnswer("availableCameras", answer);
  std::vector<CameraDescription> cameras;
  for (const ui::Value& item : answer.asList()) {
    const ui::Value* name = field(item, "name");
    const ui::Value* lens = field(item, "lensDirection");
    if (!name || !name->isString()) throw oddAnswer("availableCameras", answer);
    // Only the name is required, since create needs it; a missing or non-string direction becomes
    // an empty string.
    cameras.push_back({name->asString(), lens && lens->isString() ? lens->asString() : ""});
  }
  co_return cameras;
}

CameraController::CameraController(ui::BinaryMessenger& messenger, CameraDescription camera)
    : channel_(kCameraChannel, messenger), camera_(std::move(camera)) {}

double CameraController::aspectRatio() const {
  // The cast comes before the division: 1280 by 720 gives about 1.78, where integers would give 1.
  return initialized() ? double(previewWidth_) / previewHeight_ : 1.0;
}

ui::Task<void> CameraController::initialize() {
  ui::Map create{{"name", camera_.name}};
  ui::Value id = co_await channel_.invoke("create", std::move(create));
  if (!id.isInt()) throw oddAnswer("create", id);
  // Stored before the second call, so that dispose can still release the native controller when
  // initialize fails.
  id_ = id.asInt();
  ui::Map which{{"id", id_}};
  ui::Value size = co_await channel_.invoke("initialize", std::move(which));
  const ui::Value* width = field(size, "previewWidth");
  const ui::Value* height = field(size, "previewHeight");
  if (!width || !width->isInt() || !height || !height->isInt() || width->asInt() <= 0 ||
      height->asInt() <= 0) {
    throw oddAnswer("initialize", size);
  }
  previewWidth_ = int(width->asInt());
  previewHeight_ = int(height->asInt());
}

// The pointer is used again after the suspension, so method must outlive the call; both callers
// pass literals. An empty path is refused like a wrong type.
ui::Task<std::string> CameraController::pathFrom(const char* method) {
  ui::Map which{{"id", id_}};
  ui::Value answer = co_await channel_.invoke(method, std::move(which));
  if (!answer.isString() || answer.asString().empty()) throw oddAnswer(method, answer);
  co_return answer.asString();
}

ui::Task<std::string> CameraController::takePicture() { return pathFrom("takePicture"); }

ui::Task<void> CameraController::startVideoRecording() {
  ui::Map which{{"id", id_}};
  co_await channel_.invoke("startVideoRecording", std::move(which));
}

ui::Task<std::string> CameraController::stopVideoRecording() {
  return pathFrom("stopVideoRecording");
}

ui::Task<void> CameraController::dispose() {
  if (id_ < 0) co_return;
  // The id is cleared before the await, so a second dispose, even during the first, sends nothing.
  ui::Map which{{"id", std::exchange(id_, -1)}};
  previewWidth_ = previewHeight_ = 0;
  co_await channel_.invoke("dispose", std::move(which));
}

}  // namespace platform
