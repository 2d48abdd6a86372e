/*
 * Turns argument structs into primitive widgets, whose kind and props describe what the renderer
 * shows. Most builders only copy values and leave out optional props that are unset. Two kinds
 * need elements of their own: PaintElement runs the painter and caches the recorded bytes, and
 * PanZoomElement keeps a TransformationController and the "transform" prop in step in both
 * directions. Canvas and Path record drawings as data, which writePaintOp() appends to a byte
 * buffer.
 */
#include "ui/widgets/graphics.h"

#include <qrencode.h>

#include <memory>

#include "ui/widgets/network_image.h"
#include "ui/widgets/paint_ops.h"

namespace ui {

namespace {

const char* sourceName(ImageSource s) {
  // Indexed by the enum value, so the order must follow the declaration of ImageSource; a new
  // source needs its name at the same position.
  static const char* names[] = {"asset", "file", "network", "bytes"};
  return names[int(s)];
}

void imageProps(PrimitiveBuilder& b, const ImageArgs& a) {
  b.prop("source", sourceName(a.source));
  if (a.source == ImageSource::bytes) {
    b.prop("bytes", a.bytes);
  } else {
    // One field, location, serves three sources: it goes out as "url" for network and as "path"
    // for asset and file.
    b.prop(a.source == ImageSource::network ? "url" : "path", a.location);
  }
  if (a.decodeWidth) b.prop("decodeWidth", *a.decodeWidth);
  b.prop("fit", name(a.fit));
  if (a.width) b.prop("width", *a.width);
  if (a.height) b.prop("height", *a.height);
}

class PaintPrimitive : public Primitive {
 public:
  using Primitive::Primitive;
  std::unique_ptr<Element> createElement() const override;
  std::function<void(Canvas&, Size)> painter;
  Size size;
};

// Repaints for the reported size. A drawing the same as the last keeps the last one's buffer,
// so that it compares at once and sends nothing.
class PaintElement : public PrimitiveElement {
 public:
  void layoutChanged() override { markNeedsBuild(); }

 protected:
  // Runs the painter only when the widget object or the size differs from the last painting. Until
  // a rect is known the size is the one given in the arguments, so the first drawing may be made
  // for a different size than later ones. The cache members are mutable because this method is
  // const.
  void addOwnProps(render::Props& props) const override {
    auto& p = static_cast<const PaintPrimitive&>(widget());
    Size size = rect() ? rect()->size() : p.size;
    // Widgets are compared by address, since a std::function cannot be compared: a new widget with
    // an equal painter still paints once, and the byte comparison below then decides whether the
    // buffer changes.
    if (&p != paintedBy_ || size != paintedAt_) {
      Canvas canvas;
      if (p.painter) p.painter(canvas, size);
      Bytes ops = canvas.take();
      if (!drawing_ || ops != *drawing_) drawing_ = std::make_shared<const Bytes>(std::move(ops));
      paintedBy_ = &p;
      paintedAt_ = size;
    }
    props.set("ops", drawing_);
  }

 private:
  mutable const PaintPrimitive* paintedBy_ = nullptr;
  mutable Size paintedAt_;
  mutable SharedBytes drawing_;
};

std::unique_ptr<Element> PaintPrimitive::createElement() const {
  return std::make_unique<PaintElement>();
}

class PanZoomPrimitive : public Primitive {
 public:
  using Primitive::Primitive;
  std::unique_ptr<Element> createElement() const override;
  TransformationController* controller = nullptr;
};

class PanZoomElement : public PrimitiveElement {
 public:
  void mount(Element* parent, WidgetPtr widget) override {
    // Attached before the base class mounts, so that controller_ is set before addOwnProps() can
    // dereference it.
    attach(static_cast<const PanZoomPrimitive&>(*widget).controller);
    PrimitiveElement::mount(parent, std::move(widget));
  }
  void update(WidgetPtr widget) override {
    auto* next = static_cast<const PanZoomPrimitive&>(*widget).controller;
    // Compared with given_, not controller_, which is never null while attached. A widget without
    // a controller that is replaced by another without one thus keeps the element's own
    // controller, and with it the user's current zoom.
    if (next != given_) {
      detach();
      attach(next);
    }
    PrimitiveElement::update(std::move(widget));
  }
  void unmount() override {
    // The listener captures this, so it must be gone before the element is: a controller passed in
    // by the caller can outlive it.
    detach();
    PrimitiveElement::unmount();
  }
  // Takes a transform the user made, as [scale, dx, dy]. A list of any other length, or another
  // kind of event, goes to the base class.
  bool handleEvent(const InputEvent& event) override {
    if (event.kind == EventKind::transformed && event.value.isList() &&
        event.value.asList().size() == 3) {
      const auto& l = event.value.asList();
      // Recorded as sent before the controller is set, because set() notifies the listener and
      // marks a rebuild. That rebuild then finds the prop equal to what the renderer already shows
      // and does not send it back.
      sentProps().set("transform", event.value);
      controller_->set(l[0].asDouble(), {l[1].asDouble(), l[2].asDouble()});
      return true;
    }
    return PrimitiveElement::handleEvent(event);
  }

 protected:
  void addOwnProps(render::Props& props) const override {
    props.set("transform", List{controller_->scale(), controller_->translation().x,
                                controller_->translation().y});
  }

 private:
  // Falls back to a controller owned by the element when none is given, so the other methods need
  // no null case. given_ stays null then, which is what update() compares with.
  void attach(TransformationController* given) {
    given_ = given;
    controller_ = given;
    if (!controller_) {
      own_ = std::make_unique<TransformationController>();
      controller_ = own_.get();
    }
    listener_ = controller_->addListener([this] { markNeedsBuild(); });
  }
  void detach() {
    // Must come before own_.reset(), since controller_ may point at the object that own_ holds.
    if (controller_) controller_->removeListener(listener_);
    controller_ = nullptr;
    given_ = nullptr;
    own_.reset();
  }
  TransformationController* given_ = nullptr;
  TransformationController* controller_ = nullptr;
  std::unique_ptr<TransformationController> own_;
  Listenable::ListenerId listener_ = 0;
};

std::unique_ptr<Element> PanZoomPrimitive::createElement() const {
  return std::make_unique<PanZoomElement>();
}

WidgetPtr progress(const char* shape, ProgressArgs& a) {
  PrimitiveBuilder b("progress", std::move(a.key));
  b.prop("shape", shape);
  // Left out when unset, which the renderer takes as indeterminate; a value of 0 is still sent.
  if (a.value) b.prop("value", *a.value);
  if (a.size) b.prop("size", *a.size);
  if (a.strokeWidth) b.prop("strokeWidth", *a.strokeWidth);
  if (a.color) b.prop("color", a.color->toValue());
  return b;
}

}  // namespace

WidgetPtr Icon(IconArgs a) {
  PrimitiveBuilder b("icon", std::move(a.key));
  b.prop("name", a.name).propIf(a.outlined, "outlined", true).propIf(a.spin, "spin", true);
  if (a.size) b.prop("size", *a.size);
  if (a.color) b.prop("color", a.color->toValue());
  return b;
}

WidgetPtr Image(ImageArgs a) {
  // Network images are handed over whole, key included, which is why imagePrimitive() puts no key
  // on the primitive for that source.
  if (a.source == ImageSource::network) return networkImage(std::move(a));
  return imagePrimitive(a, false);
}

WidgetPtr imagePrimitive(const ImageArgs& a, bool failed) {
  PrimitiveBuilder b("image", a.source == ImageSource::network ? Key() : a.key);
  imageProps(b, a);
  b.propIf(failed, "failed", true);
  return b.child(a.placeholder, "placeholder").child(a.error, "error");
}

WidgetPtr Svg(ImageArgs a, std::optional<Color> color) {
  PrimitiveBuilder b("svg", a.key);
  imageProps(b, a);
  if (color) b.prop("color", color->toValue());
  return b;
}

WidgetPtr QrCode(QrArgs a) {
  // Version 0 lets the library pick the smallest code that fits, and the last argument keeps upper
  // and lower case apart. The result is null when encoding fails, for example for text that is too
  // long, and is otherwise released by QRcode_free.
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(
      QRcode_encodeString(a.data.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), QRcode_free);
  if (!code)
    return PrimitiveBuilder("sizedBox", std::move(a.key)).prop("width", 0.0).prop("height", 0.0);
  int n = code->width;
  Bytes bits(std::size_t(n) * n);
  // The library stores one byte per module with flags in the upper bits; only the lowest bit tells
  // dark from light. A code 21 modules wide gives 441 bytes of 0 or 1.
  for (int i = 0; i < n * n; ++i) bits[i] = code->data[i] & 1;
  PrimitiveBuilder b("qrCode", std::move(a.key));
  b.prop("size", a.size).prop("modules", n).prop("bits", std::move(bits));
  if (a.margin) {
    b.prop("margin", *a.margin);
  } else {
    b.prop("quietZone", 4);
  }
  return b.prop("background", a.background.toValue()).prop("foreground", a.foreground.toValue());
}

Path& Path::moveTo(double x, double y) {
  commands_.push_back({'M', {x, y}});
  return *this;
}
Path& Path::lineTo(double x, double y) {
  commands_.push_back({'L', {x, y}});
  return *this;
}
Path& Path::cubicTo(double x1, double y1, double x2, double y2, double x, double y) {
  commands_.push_back({'C', {x1, y1, x2, y2, x, y}});
  return *this;
}
Path& Path::close() {
  // Closing takes no coordinates, so its six values stay zero.
  commands_.push_back({'Z', {}});
  return *this;
}

void Canvas::drawLine(Offset a, Offset b, const Paint& p) {
  writePaintOp(ops_, {.kind = PaintOp::Kind::line, .v = {a.x, a.y, b.x, b.y}, .paint = p});
}
void Canvas::drawCircle(Offset c, double r, const Paint& p) {
  writePaintOp(ops_, {.kind = PaintOp::Kind::circle, .v = {c.x, c.y, r}, .paint = p});
}
void Canvas::drawRect(const Rect& r, const Paint& p) {
  writePaintOp(ops_, {.kind = PaintOp::Kind::rect, .v = {r.x, r.y, r.width, r.height}, .paint = p});
}
void Canvas::drawRRect(const Rect& r, double radius, const Paint& p) {
  // The radius follows the rectangle as the fifth number. Each kind has its own order and count of
  // numbers in v, which whoever reads the operations back has to follow.
  writePaintOp(
      ops_, {.kind = PaintOp::Kind::rrect, .v = {r.x, r.y, r.width, r.height, radius}, .paint = p});
}
void Canvas::drawArc(const Rect& r, double start, double sweep, bool useCenter, const Paint& p) {
  writePaintOp(ops_, {.kind = PaintOp::Kind::arc,
                      .v = {r.x, r.y, r.width, r.height, start, sweep},
                      .useCenter = useCenter,
                      .paint = p});
}
void Canvas::drawPath(const Path& path, const Paint& p) {
  writePaintOp(ops_, {.kind = PaintOp::Kind::path, .path = path.commands(), .paint = p});
}

WidgetPtr CustomPaint(CustomPaintArgs a) {
  auto p = std::make_shared<PaintPrimitive>("paint", std::move(a.key));
  p->painter = std::move(a.painter);
  p->size = a.size;
  p->track = true;
  // These are the requested size, not the painted one: PaintElement paints for the reported rect
  // once there is one.
  p->props.set("width", a.size.width);
  p->props.set("height", a.size.height);
  if (a.child) p->children.push_back({std::move(a.child), nullptr});
  return p;
}

void TransformationController::set(double scale, Offset translation) {
  // Without this check, setting the current values again would notify the listeners and mark a
  // rebuild for nothing.
  if (scale == scale_ && translation == translation_) return;
  scale_ = scale;
  translation_ = translation;
  notifyListeners();
}

WidgetPtr InteractiveViewer(PanZoomArgs a) {
  auto p = std::make_shared<PanZoomPrimitive>("panZoom", std::move(a.key));
  // Not owned: a controller given here must outlive the mounted element, which removes its
  // listener from it on unmount or when another is given.
  p->controller = a.controller;
  p->props.set("minScale", a.minScale);
  p->props.set("maxScale", a.maxScale);
  // Empty because PanZoomElement::handleEvent() passes well-formed transforms to the controller
  // itself.
  p->handlers.emplace_back(EventKind::transformed, [](const InputEvent&) {});
  if (!a.constrained) p->props.set("constrained", false);
  if (a.onWheel) {
    p->handlers.emplace_back(EventKind::wheel, [fn = std::move(a.onWheel)](const InputEvent& e) {
      if (!e.value.isList() || e.value.asList().size() != 3) return;
      const auto& l = e.value.asList();
      // The event carries [steps, x, y] while the callback takes the point first: [-1, 30, 40]
      // becomes fn({30, 40}, -1).
      fn({l[1].asDouble(), l[2].asDouble()}, l[0].asDouble());
    });
  }
  if (a.child) p->children.push_back({std::move(a.child), nullptr});
  return p;
}

WidgetPtr CircularProgressIndicator(ProgressArgs a) { return progress("circular", a); }
WidgetPtr LinearProgressIndicator(ProgressArgs a) { return progress("linear", a); }

WidgetPtr Tooltip(std::string message, WidgetPtr child, int waitMs) {
  return PrimitiveBuilder("tooltip")
      .prop("message", std::move(message))
      .prop("waitMs", waitMs)
      .child(std::move(child));
}

}  // namespace ui
