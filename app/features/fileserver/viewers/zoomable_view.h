#pragma once

// Pan and zoom for the viewers: `ZoomableView` around any content (SVG drawings use it
// directly), `ZoomablePhoto` for a photo sized by a fit mode, with its bar of fit buttons.

#include <functional>
#include <string>

#include "app/features/fileserver/viewers/zoom_math.h"
#include "ui/channels/value.h"
#include "ui/widgets/style.h"
#include "ui/widgets/widget.h"

namespace app {

struct ZoomableViewArgs {
  ui::WidgetPtr content;
  bool showSlider = false;
  ui::WidgetPtr bottomBar;
  // Told when a pinch starts (true) and ends (false), so that a pager can hold still.
  std::function<void(bool active)> onActiveChanged;
  // False: the content keeps its own size and can be panned across its whole extent.
  bool constrained = true;
  ui::Key key;
};
// Scales from 1 to 8: the wheel zooms about the content point under it, a double click resets.
ui::WidgetPtr ZoomableView(ZoomableViewArgs args);

enum class ImageFit { contain, fill };

struct ZoomablePhotoArgs {
  // A local file; its size is read from its header.
  std::string path;
  // Or the encoded image itself, when it came over the network.
  ui::SharedBytes bytes;
  // The view of the image, also what shows when it cannot be decoded.
  std::function<ui::WidgetPtr(ImageFit)> imageBuilder;
  std::function<void(bool active)> onActiveChanged;
  PhotoFit fit = PhotoFit::automatic;
  // The owner stores the mode and makes the photo again with it.
  std::function<void(PhotoFit)> onFitChanged;
  ui::Key key;
};
ui::WidgetPtr ZoomablePhoto(ZoomablePhotoArgs args);

}  // namespace app
