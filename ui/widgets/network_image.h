#pragma once

// Network images: Image() with ImageSource::network fetches its bytes through the loader
// that NetworkImages puts above it (the app gives one over HTTP, platform/http/image_loader.h),
// shows its placeholder meanwhile and its error child when the fetch fails or there is no
// loader, and hands the bytes to the renderer, which decodes them.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/loop/task.h"
#include "ui/widgets/graphics.h"

namespace ui {

class NetworkImageLoader {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;
  virtual ~NetworkImageLoader() = default;
  // The image's bytes as served; throws when they cannot be had.
  virtual Task<SharedBytes> load(std::string url, Headers headers) = 0;
};

// The loader of the network images below; the images fetch again when it changes.
WidgetPtr NetworkImages(std::shared_ptr<NetworkImageLoader> loader, WidgetPtr child);

// For Image(): the widget that fetches, and the primitive it shows.
WidgetPtr networkImage(ImageArgs args);
WidgetPtr imagePrimitive(const ImageArgs& args, bool failed);

}  // namespace ui
