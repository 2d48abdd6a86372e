/*
 * Computes zoom transformations and photo scales as pure functions of plain numbers, without
 * keeping state; photoFits then tells whether a scale from photoScale leaves anything to pan.
 */
#include "app/features/fileserver/viewers/zoom_math.h"

#include <algorithm>

namespace app {

// At scale 2 with dx 0, x 100 and factor 1.5 give scale 3 and dx -100: the point stays at screen
// position 200.
ZoomTransform zoomAt(ZoomTransform current, double x, double y, double factor) {
  double s = current.scale;
  double target = s * factor;
  if (target < kMinZoom) return {};
  if (target > kMaxZoom) {
    // Shortens the step to land on the maximum; from scale 6 a factor of 2 becomes 8/6.
    factor = kMaxZoom / s;
    if (factor <= 1.0000001) return current;
  }
  // current × translate(p) × scale(f) × translate(−p)
  return {s * factor, current.dx + s * x * (1 - factor), current.dy + s * y * (1 - factor)};
}

std::string_view photoFitName(PhotoFit fit) {
  switch (fit) {
    case PhotoFit::automatic:
      return "auto";
    case PhotoFit::fit:
      return "fit";
    case PhotoFit::width:
      return "width";
    case PhotoFit::height:
      return "height";
  }
  return "auto";
}

std::optional<PhotoFit> photoFitNamed(std::string_view name) {
  for (PhotoFit f : {PhotoFit::automatic, PhotoFit::fit, PhotoFit::width, PhotoFit::height}) {
    if (photoFitName(f) == name) return f;
  }
  return std::nullopt;
}

double photoScale(PhotoFit fit, double w, double h, double W, double H) {
  double a = W / w, b = H / h;
  double fitScale = std::min(a, b), coverScale = std::max(a, b);
  switch (fit) {
    case PhotoFit::automatic:
      // A 1000×4000 photo in an 800×600 view has ratios 0.8 and 0.15, far apart, so it fills the
      // width at 0.8; a 400×300 one has 2 and 2 and stays at 1.
      if (fitScale > 0 && coverScale / fitScale >= 1.3) return coverScale;
      return std::min(fitScale, 1.0);
    case PhotoFit::fit:
      return std::min(fitScale, 1.0);
    case PhotoFit::width:
      return a;
    case PhotoFit::height:
      return b;
  }
  return fitScale;
}

bool photoFits(double w, double h, double scale, double W, double H) {
  return w * scale <= W + 0.5 && h * scale <= H + 0.5;
}

}  // namespace app
