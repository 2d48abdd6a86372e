#pragma once

// Icons, images, QR codes, drawings, progress and tooltips.
//
// Kinds and props:
//   "icon"      name (a Material icon name: "home", "settings"…), outlined, size, color,
//               spin (turns continuously)
//   "image"     source ("asset"|"file"|"network"|"bytes"), path or url or bytes, headers
//               (map), decodeWidth, fit, width, height; places "placeholder" (while loading),
//               "error" (when loading fails)
//   "svg"       source, path or bytes, width, height, color
//   "qrCode"    size (pixels), modules (int), bits (bytes, row by row, 1 = dark), quietZone
//               (modules), background, foreground
//   "paint"     width, height, ops: a drawing list (see Canvas); track
//   "panZoom"   minScale, maxScale, transform [scale, dx, dy] (edited); event transformed
//   "progress"  shape ("circular"|"linear"), value (absent: indeterminate), size, strokeWidth
//   "tooltip"   message, waitMs; one child

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/widgets/change_notifier.h"
#include "ui/widgets/primitive.h"
#include "ui/widgets/style.h"

namespace ui {

struct IconArgs {
  std::string name;
  bool outlined = false;
  std::optional<double> size;
  std::optional<Color> color;
  bool spin = false;
  Key key;
};
WidgetPtr Icon(IconArgs args);

enum class ImageSource { asset, file, network, bytes };
struct ImageArgs {
  ImageSource source = ImageSource::asset;
  std::string location;  // asset name, file path or URL
  Bytes bytes;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<int> decodeWidth;
  BoxFit fit = BoxFit::contain;
  std::optional<double> width, height;
  WidgetPtr placeholder;
  WidgetPtr error;
  Key key;
};
WidgetPtr Image(ImageArgs args);
WidgetPtr Svg(ImageArgs args, std::optional<Color> color = {});

// 220 pixels, error correction L, dark on white, a quiet zone of 4 modules. An empty widget
// when the text does not fit a QR code.
struct QrArgs {
  std::string data;
  double size = 220;
  Color background{0xFFFFFFFF};
  Color foreground{0xFF000000};
  Key key;
};
WidgetPtr QrCode(QrArgs args);

// A recorded drawing: each call appends one operation of the "ops" prop, a list whose items
// are lists: ["line", x1, y1, x2, y2, paint], ["circle", cx, cy, r, paint],
// ["rect", x, y, w, h, paint], ["rrect", x, y, w, h, radius, paint],
// ["arc", x, y, w, h, startAngle, sweepAngle, useCenter, paint], ["path", commands, paint]
// with commands [["M", x, y], ["L", x, y], ["C", x1, y1, x2, y2, x, y], ["Z"]].
// paint: {color, style ("fill"|"stroke"), strokeWidth, cap ("butt"|"round"|"square"),
// radial: {center [x, y], radius, colors, stops}} (angles in radians).
struct Paint {
  Color color;
  bool stroke = false;
  double strokeWidth = 1;
  bool roundCap = false;
  struct Radial {
    Offset center;
    double radius = 0;
    std::vector<Color> colors;
    std::vector<double> stops;
  };
  std::optional<Radial> radial;
};

class Path {
 public:
  Path& moveTo(double x, double y);
  Path& lineTo(double x, double y);
  Path& cubicTo(double x1, double y1, double x2, double y2, double x, double y);
  Path& close();
  const List& commands() const { return commands_; }

 private:
  List commands_;
};

class Canvas {
 public:
  void drawLine(Offset a, Offset b, const Paint& paint);
  void drawCircle(Offset center, double radius, const Paint& paint);
  void drawRect(const Rect& rect, const Paint& paint);
  void drawRRect(const Rect& rect, double radius, const Paint& paint);
  void drawArc(const Rect& rect, double startAngle, double sweepAngle, bool useCenter,
               const Paint& paint);
  void drawPath(const Path& path, const Paint& paint);
  List take() { return std::move(ops_); }

 private:
  List ops_;
};

// The painter runs in the core for the size the renderer reports (or `size` before that).
struct CustomPaintArgs {
  std::function<void(Canvas&, Size)> painter;
  Size size;
  WidgetPtr child;
  Key key;
};
WidgetPtr CustomPaint(CustomPaintArgs args);

// Scale and translation of a pan-and-zoom view; set by the user's gestures or by code.
class TransformationController : public ChangeNotifier {
 public:
  double scale() const { return scale_; }
  Offset translation() const { return translation_; }
  void set(double scale, Offset translation);
  void reset() { set(1, {}); }

 private:
  double scale_ = 1;
  Offset translation_;
};

struct PanZoomArgs {
  WidgetPtr child;
  double minScale = 1;
  double maxScale = 8;
  TransformationController* controller = nullptr;
  Key key;
};
// Wheel zoom about the pointer and dragging are the renderer's; reset through the controller.
WidgetPtr InteractiveViewer(PanZoomArgs args);

struct ProgressArgs {
  std::optional<double> value;
  std::optional<double> size;
  std::optional<double> strokeWidth;
  std::optional<Color> color;
  Key key;
};
WidgetPtr CircularProgressIndicator(ProgressArgs args = {});
WidgetPtr LinearProgressIndicator(ProgressArgs args = {});

WidgetPtr Tooltip(std::string message, WidgetPtr child, int waitMs = 1000);

}  // namespace ui
