#include "ui/widgets/graphics.h"

#include <qrencode.h>

#include <memory>

namespace ui {

namespace {

Value paintValue(const Paint& p) {
  Map m{{"color", p.color.toValue()}, {"style", p.stroke ? "stroke" : "fill"}};
  if (p.stroke) m.set("strokeWidth", p.strokeWidth);
  if (p.roundCap) m.set("cap", "round");
  if (p.radial) {
    List colors, stops;
    for (Color c : p.radial->colors) colors.push_back(c.toValue());
    for (double s : p.radial->stops) stops.push_back(s);
    m.set("radial", Map{{"center", List{p.radial->center.x, p.radial->center.y}},
                        {"radius", p.radial->radius},
                        {"colors", colors},
                        {"stops", stops}});
  }
  return m;
}

const char* sourceName(ImageSource s) {
  static const char* names[] = {"asset", "file", "network", "bytes"};
  return names[int(s)];
}

void imageProps(PrimitiveBuilder& b, ImageArgs& a) {
  b.prop("source", sourceName(a.source));
  if (a.source == ImageSource::bytes) {
    b.prop("bytes", a.bytes);
  } else {
    b.prop(a.source == ImageSource::network ? "url" : "path", a.location);
  }
  if (!a.headers.empty()) {
    Map headers;
    for (auto& [k, v] : a.headers) headers.set(k, v);
    b.prop("headers", std::move(headers));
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

// Repaints for the reported size; an unchanged drawing sends nothing.
class PaintElement : public PrimitiveElement {
 public:
  void layoutChanged() override { markNeedsBuild(); }

 protected:
  void addOwnProps(render::Props& props) const override {
    auto& p = static_cast<const PaintPrimitive&>(widget());
    Size size = rect() ? rect()->size() : p.size;
    Canvas canvas;
    if (p.painter) p.painter(canvas, size);
    props.set("ops", canvas.take());
  }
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
    attach(static_cast<const PanZoomPrimitive&>(*widget).controller);
    PrimitiveElement::mount(parent, std::move(widget));
  }
  void update(WidgetPtr widget) override {
    auto* next = static_cast<const PanZoomPrimitive&>(*widget).controller;
    if (next != given_) {
      detach();
      attach(next);
    }
    PrimitiveElement::update(std::move(widget));
  }
  void unmount() override {
    detach();
    PrimitiveElement::unmount();
  }
  bool handleEvent(const InputEvent& event) override {
    if (event.kind == EventKind::transformed && event.value.isList() &&
        event.value.asList().size() == 3) {
      const auto& l = event.value.asList();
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
  PrimitiveBuilder b("image", a.key);
  imageProps(b, a);
  return b.child(std::move(a.placeholder), "placeholder").child(std::move(a.error), "error");
}

WidgetPtr Svg(ImageArgs a, std::optional<Color> color) {
  PrimitiveBuilder b("svg", a.key);
  imageProps(b, a);
  if (color) b.prop("color", color->toValue());
  return b;
}

WidgetPtr QrCode(QrArgs a) {
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(
      QRcode_encodeString(a.data.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), QRcode_free);
  if (!code)
    return PrimitiveBuilder("sizedBox", std::move(a.key)).prop("width", 0.0).prop("height", 0.0);
  int n = code->width;
  Bytes bits(std::size_t(n) * n);
  for (int i = 0; i < n * n; ++i) bits[i] = code->data[i] & 1;
  return PrimitiveBuilder("qrCode", std::move(a.key))
      .prop("size", a.size)
      .prop("modules", n)
      .prop("bits", std::move(bits))
      .prop("quietZone", 4)
      .prop("background", a.background.toValue())
      .prop("foreground", a.foreground.toValue());
}

Path& Path::moveTo(double x, double y) {
  commands_.push_back(List{"M", x, y});
  return *this;
}
Path& Path::lineTo(double x, double y) {
  commands_.push_back(List{"L", x, y});
  return *this;
}
Path& Path::cubicTo(double x1, double y1, double x2, double y2, double x, double y) {
  commands_.push_back(List{"C", x1, y1, x2, y2, x, y});
  return *this;
}
Path& Path::close() {
  commands_.push_back(List{"Z"});
  return *this;
}

void Canvas::drawLine(Offset a, Offset b, const Paint& p) {
  ops_.push_back(List{"line", a.x, a.y, b.x, b.y, paintValue(p)});
}
void Canvas::drawCircle(Offset c, double r, const Paint& p) {
  ops_.push_back(List{"circle", c.x, c.y, r, paintValue(p)});
}
void Canvas::drawRect(const Rect& r, const Paint& p) {
  ops_.push_back(List{"rect", r.x, r.y, r.width, r.height, paintValue(p)});
}
void Canvas::drawRRect(const Rect& r, double radius, const Paint& p) {
  ops_.push_back(List{"rrect", r.x, r.y, r.width, r.height, radius, paintValue(p)});
}
void Canvas::drawArc(const Rect& r, double start, double sweep, bool useCenter, const Paint& p) {
  ops_.push_back(List{"arc", r.x, r.y, r.width, r.height, start, sweep, useCenter, paintValue(p)});
}
void Canvas::drawPath(const Path& path, const Paint& p) {
  ops_.push_back(List{"path", path.commands(), paintValue(p)});
}

WidgetPtr CustomPaint(CustomPaintArgs a) {
  auto p = std::make_shared<PaintPrimitive>("paint", std::move(a.key));
  p->painter = std::move(a.painter);
  p->size = a.size;
  p->track = true;
  p->props.set("width", a.size.width);
  p->props.set("height", a.size.height);
  if (a.child) p->children.push_back({std::move(a.child), nullptr});
  return p;
}

void TransformationController::set(double scale, Offset translation) {
  if (scale == scale_ && translation == translation_) return;
  scale_ = scale;
  translation_ = translation;
  notifyListeners();
}

WidgetPtr InteractiveViewer(PanZoomArgs a) {
  auto p = std::make_shared<PanZoomPrimitive>("panZoom", std::move(a.key));
  p->controller = a.controller;
  p->props.set("minScale", a.minScale);
  p->props.set("maxScale", a.maxScale);
  p->handlers.emplace_back(EventKind::transformed, [](const InputEvent&) {});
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
