#pragma once

// Icons, images, QR codes, drawings, progress and tooltips.
//
// Kinds and props:
//   "icon"      name (a Material icon name: "home", "settings"…), outlined, size, color,
//               spin (turns continuously)
//   "image"     source ("asset"|"file"|"bytes"|"network"), path or bytes or url, decodeWidth,
//               fit, width, height, failed (bool); places "placeholder" (while loading),
//               "error" (when loading failed). The core fetches network images itself
//               (network_image.h) and sends them as bytes; "network" with no bytes is loading.
//   "svg"       source, path or bytes, width, height, color
//   "qrCode"    size (pixels), modules (int), bits (bytes, row by row, 1 = dark), quietZone
//               (modules) or margin (pixels), background, foreground
//   "paint"     width, height, ops: a drawing list (bytes, see Canvas and paint_ops.h); track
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
  // Keep the buffer and pass the same one on every build: the renderer decodes it once.
  SharedBytes bytes;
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
  // A border of this many pixels in place of the quiet zone.
  std::optional<double> margin;
  Key key;
};
WidgetPtr QrCode(QrArgs args);

// A recorded drawing: each call appends one operation to the "ops" byte string (paint_ops.h
// reads it back): lines, circles, rectangles, rounded rectangles, arcs (angles in radians) and
// paths, each filled or stroked with a colour or a radial gradient.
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

// verb 'M' (x, y), 'L' (x, y), 'C' (x1, y1, x2, y2, x, y) or 'Z'.
struct PathCommand {
  char verb = 'Z';
  double v[6] = {};
};

class Path {
 public:
  Path& moveTo(double x, double y);
  Path& lineTo(double x, double y);
  Path& cubicTo(double x1, double y1, double x2, double y2, double x, double y);
  Path& close();
  const std::vector<PathCommand>& commands() const { return commands_; }

 private:
  std::vector<PathCommand> commands_;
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
  Bytes take() { return std::move(ops_); }

 private:
  Bytes ops_;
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
  // False: the child keeps its own size and can be panned across its whole extent.
  bool constrained = true;
  // Takes the wheel from the renderer: turns at a point of the view (steps away from the user
  // negative); the handler zooms through the controller.
  std::function<void(Offset point, double steps)> onWheel;
  Key key;
};
// Wheel zoom about the pointer (unless onWheel takes it) and dragging are the renderer's;
// reset through the controller.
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
