#pragma once

// The arithmetic of the zoomable views: wheel and slider zoom of a pan-and-zoom transformation
// (scale and translation, screen = scale × content + translation), and the scale that a fit
// mode gives a photo.

#include <optional>
#include <string_view>

namespace app {

inline constexpr double kMinZoom = 1;
inline constexpr double kMaxZoom = 8;
inline constexpr double kWheelZoomStep = 1.15;

struct ZoomTransform {
  double scale = 1;
  double dx = 0;
  double dy = 0;
  friend bool operator==(const ZoomTransform&, const ZoomTransform&) = default;
};

// Zooms by `factor` keeping the content point (x, y) in place: the identity below scale 1, at
// most scale 8, unchanged when already there.
ZoomTransform zoomAt(ZoomTransform current, double x, double y, double factor);

// One wheel step: away from the user (negative) zooms in.
inline double wheelZoomFactor(double verticalScroll) {
  return verticalScroll < 0 ? kWheelZoomStep : 1 / kWheelZoomStep;
}

enum class PhotoFit { automatic, fit, width, height };
std::string_view photoFitName(PhotoFit fit);
std::optional<PhotoFit> photoFitNamed(std::string_view name);

// The photo's scale in a view of width W and height H.
double photoScale(PhotoFit fit, double w, double h, double W, double H);
// Whether the scaled photo lies within the view, half a pixel allowed.
bool photoFits(double w, double h, double scale, double W, double H);

}  // namespace app
