// Graphics: icons from the Material font, images and SVG, QR codes, the core's drawings,
// pan and zoom, progress indicators and tooltips.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>

#include "ui/gtk/beside_program.h"
#include "ui/gtk/box_node.h"
#include "ui/gtk/icon_font.h"
#include "ui/gtk/image_decode.h"
#include "ui/gtk/kinds.h"
#include "ui/gtk/props_read.h"
#include "ui/gtk/renderer.h"
#include "ui/gtk/theme_css.h"
#include "ui/widgets/paint_ops.h"

namespace ui::gtk {

namespace {

// Redraws the node's widget on every frame while `running` holds.
class Animation {
 public:
  // As a member of a node class, this is destroyed before the BoxNode part, so the callback is
  // gone before the base destructor runs.
  ~Animation() { stop(); }
  // Can be called repeatedly with the same value: a nonzero id_ means a callback is already
  // installed, so there is never a second one. The first widget is kept until the animation stops.
  void run(GtkWidget* widget, bool running) {
    if (running && !id_) {
      widget_ = widget;
      id_ = gtk_widget_add_tick_callback(
          widget,
          [](GtkWidget* w, GdkFrameClock*, gpointer) -> gboolean {
            gtk_widget_queue_draw(w);
            return G_SOURCE_CONTINUE;
          },
          nullptr, nullptr);
    } else if (!running) {
      stop();
    }
  }
  // Seconds, for the phase of what is drawn.
  static double now() { return double(g_get_monotonic_time()) / 1e6; }

 private:
  void stop() {
    if (id_) gtk_widget_remove_tick_callback(widget_, id_);
    id_ = 0;
  }
  GtkWidget* widget_ = nullptr;
  guint id_ = 0;
};

class Icon final : public BoxNode {
 public:
  using BoxNode::BoxNode;
  void update(const std::set<std::string>& changed) override {
    // The callback only asks for redraws; the angle comes from the clock in drawBackground, so no
    // animation state is stored.
    if (changed.count("spin")) spin_.run(box_, props.getBool("spin"));
    gtk_widget_queue_draw(box_);
  }

 protected:
  double size() const { return props.getDouble("size", 24); }
  Size layout(const Constraints& c, bool) override { return c.constrain({size(), size()}); }
  void drawBackground(cairo_t* cr, Size s) override {
    cairo_save(cr);
    // Moving the origin to the centre and back makes the icon turn in place. It makes one turn per
    // second: at 12.25 s the fraction is 0.25, a quarter turn.
    if (props.getBool("spin")) {
      cairo_translate(cr, s.width / 2, s.height / 2);
      cairo_rotate(cr, std::fmod(Animation::now(), 1.0) * 2 * M_PI);
      cairo_translate(cr, -s.width / 2, -s.height / 2);
    }
    drawIcon(cr, props.getString("name"), size(),
             colorProp(props, "color").value_or(foregroundOf(box_)), {0, 0, s.width, s.height});
    cairo_restore(cr);
  }

 private:
  Animation spin_;
};

// The picture of an image or SVG node, scaled by its fit; the placeholder child shows while
// there is none, the error child when loading failed. Decoding runs off the GTK thread.
class Picture final : public BoxNode {
 public:
  using BoxNode::BoxNode;
  ~Picture() override {
    if (pixbuf_) g_object_unref(pixbuf_);
  }
  void update(const std::set<std::string>& changed) override {
    // These props decide which picture is loaded. Others, such as "fit" and "color", only affect
    // drawing and must not cause another decode.
    if (changed.count("source") || changed.count("path") || changed.count("url") ||
        changed.count("bytes") || changed.count("decodeWidth") || changed.count("failed")) {
      load();
    }
    gtk_widget_queue_draw(box_);
  }

 protected:
  // The size comes from the picture, or from the shown child while there is no picture. A single
  // given dimension sets the other by proportion: a 400 by 200 picture with width 100 gets height
  // 100 * 200 / 400 = 50. The checks for a natural size above zero prevent a division by zero.
  Size layout(const Constraints& c, bool place) override {
    RNode* shown = pixbuf_ ? nullptr : child(failed_ ? "error" : "placeholder");
    auto width = optionalDouble(props, "width"), height = optionalDouble(props, "height");
    Size natural{};
    if (pixbuf_) {
      natural = {double(gdk_pixbuf_get_width(pixbuf_)), double(gdk_pixbuf_get_height(pixbuf_))};
    } else if (shown) {
      natural = shown->measure(c.loosen());
    }
    if (width && !height && natural.width > 0) height = *width * natural.height / natural.width;
    if (height && !width && natural.height > 0) width = *height * natural.width / natural.height;
    Size size = c.constrain({width.value_or(natural.width), height.value_or(natural.height)});
    if (place && shown) {
      // The child is measured again, now within the final size, and centred. The first measurement
      // used the looser incoming constraints.
      Size s = shown->measure(Constraints::loose(size));
      this->place(shown,
                  {(size.width - s.width) / 2, (size.height - s.height) / 2, s.width, s.height});
    }
    return size;
  }
  void drawBackground(cairo_t* cr, Size size) override {
    if (!pixbuf_ || size.width <= 0 || size.height <= 0) return;
    double w = gdk_pixbuf_get_width(pixbuf_), h = gdk_pixbuf_get_height(pixbuf_);
    std::string fit = props.getString("fit");
    // With a 400 by 200 picture in a 100 by 100 box, sx is 0.25 and sy 0.5. "contain", also used
    // when fit is empty, takes 0.25 and draws 100 by 50; "cover" takes 0.5 and draws 200 by 100. A
    // fit not named here keeps both factors, which stretches the picture to the box.
    double sx = size.width / w, sy = size.height / h;
    if (fit == "contain" || fit.empty()) sx = sy = std::min(sx, sy);
    if (fit == "cover") sx = sy = std::max(sx, sy);
    if (fit == "fitWidth") sy = sx;
    if (fit == "fitHeight") sx = sy;
    if (fit == "none") sx = sy = 1;
    cairo_save(cr);
    // The clip is needed where the scaled picture is larger than the box. In the "cover" example
    // the horizontal offset is (100 - 200) / 2 = -50, so equal parts are cut from both sides.
    cairo_rectangle(cr, 0, 0, size.width, size.height);
    cairo_clip(cr);
    cairo_translate(cr, (size.width - w * sx) / 2, (size.height - h * sy) / 2);
    cairo_scale(cr, sx, sy);
    // With a tint, only the picture's alpha matters: the colour is painted through it and the
    // picture's own colours are lost.
    if (auto tint = colorProp(props, "color")) {
      cairo_surface_t* mask = gdk_cairo_surface_create_from_pixbuf(pixbuf_, 1, nullptr);
      setSource(cr, *tint);
      cairo_mask_surface(cr, mask, 0, 0);
      cairo_surface_destroy(mask);
    } else {
      gdk_cairo_set_source_pixbuf(cr, pixbuf_, 0, 0);
      cairo_paint(cr);
    }
    cairo_restore(cr);
  }

 private:
  // Clears the old picture and decode first, so nothing stale is shown for the new source. A
  // "bytes" source without usable bytes falls to the last branch and counts as failed, while a
  // network source fails only once the core says so.
  void load() {
    show(nullptr);
    decode_.reset();
    std::string source = props.getString("source");
    ImageSource from{.decodeWidth = int(props.getInt("decodeWidth", 0))};
    const Value* bytes = props.find("bytes");
    if (source == "bytes" && bytes && bytes->isBytes()) {
      from.bytes = bytes->sharedBytes();
    } else if (source == "file" || source == "asset") {
      from.path = source == "asset" ? assetPath(props.getString("path")) : props.getString("path");
    } else {
      // A network image the core is still fetching, or one it could not.
      failed_ = source != "network" || props.getBool("failed");
      return;
    }
    // Cleared before decoding starts, so the placeholder shows meanwhile and not the error child
    // of an earlier attempt.
    failed_ = false;
    decode_ = std::make_unique<ImageDecode>(std::move(from), [this](GdkPixbuf* picture) {
      show(picture);
      failed_ = !picture;
    });
  }
  // Takes its own reference to the picture, released by the next call or the destructor. Null
  // leaves no picture. A resize is queued, not just a redraw, because the natural size and the
  // shown child depend on pixbuf_.
  void show(GdkPixbuf* picture) {
    if (pixbuf_) g_object_unref(pixbuf_);
    pixbuf_ = picture ? GDK_PIXBUF(g_object_ref(picture)) : nullptr;
    gtk_widget_queue_resize(box_);
  }
  static std::string assetPath(const std::string& name) {
    return besideProgram(("assets/" + name).c_str());
  }

  GdkPixbuf* pixbuf_ = nullptr;
  bool failed_ = false;
  std::unique_ptr<ImageDecode> decode_;
};

class QrCode final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  Size layout(const Constraints& c, bool) override {
    double size = props.getDouble("size", 220);
    return c.constrain({size, size});
  }
  void drawBackground(cairo_t* cr, Size size) override {
    std::int64_t n = props.getInt("modules");
    std::int64_t quiet = props.getInt("quietZone", 4);
    const Value* bits = props.find("bits");
    // The background is filled before the data is checked, so missing or short data gives a plain
    // area.
    fillAll(cr, size, colorProp(props, "background").value_or(0xFFFFFFFF));
    // The data holds one byte per module, row by row, so n * n bytes are needed for the indexing
    // below.
    if (n <= 0 || !bits || !bits->isBytes() || bits->asBytes().size() < std::size_t(n * n)) return;
    double side = std::min(size.width, size.height);
    double margin = props.getDouble("margin", -1);
    // A margin of zero or more is in drawing units and replaces the quiet zone, which is counted
    // in modules. With side 220, n 21 and quiet 4, a module is 220 / 29, about 7.59, and origin
    // about 30.34, which is four modules.
    double module = margin >= 0 ? (side - 2 * margin) / double(n) : side / double(n + 2 * quiet);
    double origin = (side - module * double(n)) / 2;
    setSource(cr, colorProp(props, "foreground").value_or(0xFF000000));
    const Bytes& b = bits->asBytes();
    for (std::int64_t y = 0; y < n; ++y) {
      for (std::int64_t x = 0; x < n; ++x) {
        // Only the lowest bit marks a dark module; the other bits are ignored.
        if (!(b[std::size_t(y * n + x)] & 1)) continue;
        // Both edges are rounded down from the same formula, so neighbours share an edge and no
        // light seams appear. Widths then differ by a unit: in the example above the first module
        // spans 30 to 37 and the second 37 to 45.
        double x0 = std::floor(origin + double(x) * module),
               y0 = std::floor(origin + double(y) * module);
        double x1 = std::floor(origin + double(x + 1) * module),
               y1 = std::floor(origin + double(y + 1) * module);
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
      }
    }
    cairo_fill(cr);
  }
};

// Replays the core's drawing list.
class Paint final : public BoxNode {
 public:
  using BoxNode::BoxNode;
  void update(const std::set<std::string>&) override { gtk_widget_queue_draw(box_); }

 protected:
  Size layout(const Constraints& c, bool place) override {
    // With children, their layout decides the size and the drawing goes behind them in that area;
    // "width" and "height" count only without children.
    if (!children.empty()) return BoxNode::layout(c, place);
    return c.constrain({props.getDouble("width"), props.getDouble("height")});
  }
  void drawBackground(cairo_t* cr, Size) override {
    const Value* ops = props.find("ops");
    if (!ops || !ops->isBytes()) return;
    PaintOpReader reader(ops->asBytes());
    // Operations are drawn in list order, so later ones cover earlier ones.
    for (PaintOp op; reader.next(op);) drawOp(cr, op);
  }

 private:
  // Each case only builds a path from the numbers in v, whose meaning depends on the kind; apply
  // then fills or strokes it.
  static void drawOp(cairo_t* cr, const PaintOp& op) {
    const double* v = op.v;
    cairo_new_path(cr);
    switch (op.kind) {
      case PaintOp::Kind::line:
        cairo_move_to(cr, v[0], v[1]);
        cairo_line_to(cr, v[2], v[3]);
        break;
      case PaintOp::Kind::circle:
        cairo_arc(cr, v[0], v[1], v[2], 0, 2 * M_PI);
        break;
      case PaintOp::Kind::rect:
        cairo_rectangle(cr, v[0], v[1], v[2], v[3]);
        break;
      case PaintOp::Kind::rrect:
        roundedRect(cr, {v[0], v[1], v[2], v[3]}, v[4]);
        break;
      case PaintOp::Kind::arc:
        // An empty box would give a zero scale, which cairo treats as an invalid matrix and which
        // would stop all further drawing on this context.
        if (v[2] <= 0 || v[3] <= 0) return;
        // The arc is built on a unit circle stretched to the box, which also allows ellipses. The
        // transform is undone before apply, so the stroke keeps an even width.
        cairo_save(cr);
        cairo_translate(cr, v[0] + v[2] / 2, v[1] + v[3] / 2);
        cairo_scale(cr, v[2] / 2, v[3] / 2);
        // Starting at the centre makes cairo join it to the arc's start; closing the path below
        // then completes the wedge.
        if (op.useCenter) cairo_move_to(cr, 0, 0);
        // v[4] is the start angle and v[5] the sweep, in radians. A negative sweep needs the other
        // call, because cairo_arc raises the end angle until it passes the start: a sweep of -π/2
        // would become 3π/2.
        if (v[5] >= 0) {
          cairo_arc(cr, 0, 0, 1, v[4], v[4] + v[5]);
        } else {
          cairo_arc_negative(cr, 0, 0, 1, v[4], v[4] + v[5]);
        }
        if (op.useCenter) cairo_close_path(cr);
        cairo_restore(cr);
        break;
      case PaintOp::Kind::path:
        // Coordinates are absolute. A verb other than these four adds nothing.
        for (const PathCommand& c : op.path) {
          if (c.verb == 'M') cairo_move_to(cr, c.v[0], c.v[1]);
          if (c.verb == 'L') cairo_line_to(cr, c.v[0], c.v[1]);
          if (c.verb == 'C') cairo_curve_to(cr, c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5]);
          if (c.verb == 'Z') cairo_close_path(cr);
        }
        break;
    }
    apply(cr, op.paint);
  }

  // The plain colour is set first and replaced when there is a radial gradient. Filling or
  // stroking also clears the path for the next operation.
  static void apply(cairo_t* cr, const ui::Paint& paint) {
    setSource(cr, paint.color.argb);
    cairo_pattern_t* radial = nullptr;
    if (const auto& r = paint.radial) {
      radial = cairo_pattern_create_radial(r->center.x, r->center.y, 0, r->center.x, r->center.y,
                                           r->radius);
      const auto& colors = r->colors;
      for (std::size_t i = 0; i < colors.size(); ++i) {
        // Colours without a stop of their own are spread evenly by index: three colours with no
        // stops land at 0, 0.5 and 1. A single colour goes to 0, which avoids dividing by zero.
        double stop = i < r->stops.size() ? r->stops[i]
                      : colors.size() > 1 ? double(i) / double(colors.size() - 1)
                                          : 0;
        GdkRGBA c = toRgba(colors[i].argb);
        cairo_pattern_add_color_stop_rgba(radial, stop, c.red, c.green, c.blue, c.alpha);
      }
      cairo_set_source(cr, radial);
    }
    if (paint.stroke) {
      cairo_set_line_width(cr, paint.strokeWidth);
      cairo_set_line_cap(cr, paint.roundCap ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
      cairo_stroke(cr);
    } else {
      cairo_fill(cr);
    }
    if (radial) cairo_pattern_destroy(radial);
  }
};

// Shows its child scaled and moved: wheel zoom about the pointer, drags move it, a double
// click resets. Each change goes to the core as [scale, dx, dy].
class PanZoom final : public BoxNode {
 public:
  using BoxNode::BoxNode;
  void update(const std::set<std::string>& changed) override {
    // While a local edit of the transform is pending, the core's value is not taken, so an older
    // one cannot pull the view back during a drag. A list without exactly three entries leaves the
    // current transform alone.
    if (changed.count("transform") && !renderer.editPending(*this, "transform")) {
      const Value* t = props.find("transform");
      if (t && t->isList() && t->asList().size() == 3) {
        scale_ = numberValue(t->asList()[0], 1);
        dx_ = numberValue(t->asList()[1]);
        dy_ = numberValue(t->asList()[2]);
      }
    }
    gtk_widget_queue_draw(box_);
  }
  bool takesDrags() const override { return true; }
  // The movement is added unscaled, since dx_ and dy_ are applied outside the scale; the content
  // follows the pointer at any zoom.
  void dragBy(Offset d) override { set(scale_, dx_ + d.x, dy_ + d.y); }
  void doubleClicked() override { set(1, 0, 0); }
  bool wheel(Offset point, double steps) override {
    Offset origin = renderer.windowOffset(box_);
    double px = point.x - origin.x, py = point.y - origin.y;
    // A core that wants wheel events handles them itself: it gets the steps and the point within
    // the box, and no zoom happens here.
    if (wants(EventKind::wheel)) {
      renderer.send(*this, EventKind::wheel, List{steps, px, py}, point);
      return true;
    }
    // Each step changes the scale by a factor of 1.1, with negative steps zooming in. From scale 1
    // and dx 0, one such step at px 100 gives scale 1.1, cx 100 and a new dx of 100 - 110 = -10,
    // so that content point is again drawn at 1.1 * 100 - 10 = 100.
    double next = std::clamp(scale_ * std::pow(1.1, -steps), props.getDouble("minScale", 1),
                             props.getDouble("maxScale", 8));
    // The content point under the pointer stays under it.
    double cx = (px - dx_) / scale_, cy = (py - dy_) / scale_;
    set(next, px - cx * next, py - cy * next);
    return true;
  }

 protected:
  // Unconstrained, the child keeps its own size within an area that takes all it is given.
  Size layout(const Constraints& c, bool place) override {
    if (props.getBool("constrained", true)) return BoxNode::layout(c, place);
    // An unbounded direction has no size to fill, so it asks for 0 and leaves the result to the
    // constraints.
    Size size =
        c.constrain({c.boundedWidth() ? c.maxWidth : 0, c.boundedHeight() ? c.maxHeight : 0});
    for (RNode* ch : children) {
      Size s = ch->measure(Constraints{});
      if (place) this->place(ch, {0, 0, s.width, s.height});
    }
    return size;
  }
  void clipChildren(cairo_t* cr, Size size) override {
    // The clip is set before the transform, so it stays fixed to the box while the content moves.
    // Translating before scaling puts content point p at dx_ + scale_ * p, the formula that wheel
    // inverts.
    cairo_rectangle(cr, 0, 0, size.width, size.height);
    cairo_clip(cr);
    cairo_translate(cr, dx_, dy_);
    cairo_scale(cr, scale_, scale_);
  }

 private:
  // Changes from drags, wheel and double click all pass through here. The new values are drawn
  // without waiting for the core, then sent to it as an edit of "transform". The scale is not
  // limited here; wheel does that before calling.
  void set(double scale, double dx, double dy) {
    scale_ = scale;
    dx_ = dx;
    dy_ = dy;
    gtk_widget_queue_draw(box_);
    renderer.sendEdit(*this, "transform", EventKind::transformed, List{scale_, dx_, dy_});
  }
  double scale_ = 1, dx_ = 0, dy_ = 0;
};

class Progress final : public BoxNode {
 public:
  using BoxNode::BoxNode;
  void update(const std::set<std::string>&) override {
    // Without a value the progress is indeterminate and needs continuous redraws; once a value is
    // present they stop.
    spin_.run(box_, !props.find("value"));
    gtk_widget_queue_draw(box_);
  }

 protected:
  bool circular() const { return props.getString("shape") != "linear"; }
  Size layout(const Constraints& c, bool) override {
    if (circular()) {
      double size = props.getDouble("size", 36);
      return c.constrain({size, size});
    }
    // The bar takes the full width offered, or 200 when there is no limit. Here "size" is the
    // thickness, while for the circle it is the diameter.
    return c.constrain({c.boundedWidth() ? c.maxWidth : 200, props.getDouble("size", 4)});
  }
  void drawBackground(cairo_t* cr, Size size) override {
    std::uint32_t color = colorProp(props, "color").value_or(palette().primary);
    auto value = optionalDouble(props, "value");
    // Runs from 0 to 1 every 1.4 seconds: at 3.5 s the remainder is 0.7 and the phase 0.5.
    double phase = std::fmod(Animation::now(), 1.4) / 1.4;
    if (circular()) {
      double stroke = props.getDouble("strokeWidth", 4);
      // A stroke is centred on its path, so half its width is taken off to keep it inside. Size 36
      // with stroke 4 gives radius 16 and an outer edge at 18.
      double r = std::min(size.width, size.height) / 2 - stroke / 2;
      // A known value starts at the top and runs clockwise: 0.25 sweeps π/2 and ends at the right.
      // Without one, an arc of fixed length turns with the phase.
      double start = value ? -M_PI / 2 : phase * 2 * M_PI;
      double sweep = value ? std::clamp(*value, 0.0, 1.0) * 2 * M_PI : M_PI * 1.2;
      setSource(cr, color);
      cairo_set_line_width(cr, stroke);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_arc(cr, size.width / 2, size.height / 2, r, start, start + sweep);
      cairo_stroke(cr);
      return;
    }
    fillAll(cr, size, palette().secondaryContainer);
    setSource(cr, color);
    if (value) {
      cairo_rectangle(cr, 0, 0, size.width * std::clamp(*value, 0.0, 1.0), size.height);
    } else {
      // The moving piece is half the bar wide. Its left edge goes from -0.5 to 1 times the width,
      // so it is fully outside the bar at both ends and the jump back to the start is not seen.
      cairo_rectangle(cr, (phase * 1.5 - 0.5) * size.width, 0, size.width * 0.5, size.height);
    }
    cairo_fill(cr);
  }

 private:
  Animation spin_;
};

}  // namespace

// "image" and "svg" share one class, as both end up as a decoded picture. Kinds not handled here
// give null.
std::unique_ptr<RNode> makeGraphicsNode(Renderer& r, const render::Node& n) {
  const std::string& k = n.kind;
  if (k == "icon") return std::make_unique<Icon>(r, n);
  if (k == "image" || k == "svg") return std::make_unique<Picture>(r, n);
  if (k == "qrCode") return std::make_unique<QrCode>(r, n);
  if (k == "paint") return std::make_unique<Paint>(r, n);
  if (k == "panZoom") return std::make_unique<PanZoom>(r, n);
  if (k == "progress") return std::make_unique<Progress>(r, n);
  // Its message is shown by the renderer's tooltips.
  if (k == "tooltip") return std::make_unique<BoxNode>(r, n);
  return nullptr;
}

}  // namespace ui::gtk
