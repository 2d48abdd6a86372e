/*
 * Builds two nested stateful views. The inner one puts content in a pan-and-zoom area whose
 * controller holds the transformation; the wheel and the slider write to that controller, and its
 * listener carries changes back to the slider. The outer one reads a photo's pixel size on a
 * worker, turns it into a box for the chosen fit mode and hands that box to the inner view, with
 * the fit buttons as bottom bar. While the size is unknown or unreadable, the image is shown
 * contained.
 */
#include "app/features/fileserver/viewers/zoomable_view.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/core/fileserver/worker_pool.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"

namespace app {

namespace {

const ui::Color kBarColor = ui::Color(0xFF000000).withOpacity(0.8);
constexpr ui::Color kHighlight{0xFF81D4FA};

ui::WidgetPtr darkBar(ui::Widgets children) {
  return ui::Box({.child = ui::Row(ui::FlexArgs{.children = std::move(children),
                                                .mainAxisAlignment = ui::MainAxisAlignment::center,
                                                .mainAxisSize = ui::MainAxisSize::min}),
                  .color = kBarColor,
                  .radius = 22,
                  .padding = ui::EdgeInsets::symmetric(8, 2)});
}

class ZoomableWidget : public ui::StatefulWidget {
 public:
  // The base is initialized before the member, so args.key is read while the parameter is still
  // whole; only then is it moved from.
  explicit ZoomableWidget(ZoomableViewArgs args)
      : ui::StatefulWidget(args.key), args(std::move(args)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  ZoomableViewArgs args;
};

class ZoomableState : public ui::State<ZoomableWidget> {
 public:
  void initState() override {
    listener_ = controller_.addListener([this] { transformed(); });
  }
  void dispose() override { controller_.removeListener(listener_); }

  ui::WidgetPtr build(ui::BuildContext&) override {
    const auto& a = widget().args;
    auto area = ui::PointerListener(
        {.child = ui::InteractiveViewer(
             {.child = a.content,
              .minScale = kMinZoom,
              .maxScale = kMaxZoom,
              .controller = &controller_,
              .constrained = a.constrained,
              .onWheel = [this](ui::Offset p, double steps) { zoomAt(p, wheelZoomFactor(steps)); },
              .key = ui::Key("zoom-area")}),
         .onPointerDown = [this](ui::Offset) { pushActive(++pointers_); },
         .onPointerUp = [this](ui::Offset) { pushActive(pointers_ = std::max(0, pointers_ - 1)); },
         .onPointerCancel = [this] { pushActive(pointers_ = 0); }});
    // Without controls no layout pass is needed; viewport_ is then not updated, and only the
    // slider's setScale reads it.
    if (!a.showSlider && !a.bottomBar) return area;
    ui::Widgets column;
    if (a.showSlider) {
      column.push_back(slider());
      column.push_back(ui::Gap(6));
    }
    if (a.bottomBar) column.push_back(a.bottomBar);
    auto controls = ui::SafeArea(ui::Column(ui::FlexArgs{.children = std::move(column),
                                                         .mainAxisSize = ui::MainAxisSize::min}),
                                 false);
    // The builder runs during layout, after build has returned, so area and controls are captured
    // by value.
    return ui::LayoutBuilder([this, area, controls](ui::BuildContext&, ui::Size size) {
      viewport_ = size;
      return ui::Stack(
          {.children = {
               ui::PositionedFill(area),
               ui::Positioned({.child = controls, .left = 12.0, .right = 12.0, .bottom = 8.0})}});
    });
  }

 private:
  ui::WidgetPtr slider() {
    auto icon = [](const char* name) {
      return ui::Icon({.name = name, .size = 20.0, .color = ui::Color(0xFFFFFFFF)});
    };
    return darkBar({icon("zoom_out"),
                    ui::Expanded(ui::Slider({.value = std::clamp(sliderValue_, kMinZoom, kMaxZoom),
                                             .min = kMinZoom,
                                             .max = kMaxZoom,
                                             .onChanged = [this](double v) { setScale(v); },
                                             .onChangeStart = [this](double) { dragging_ = true; },
                                             .onChangeEnd = [this](double) { dragging_ = false; },
                                             .key = ui::Key("zoom-slider")})),
                    icon("zoom_in")});
  }

  ZoomTransform current() const {
    return {controller_.scale(), controller_.translation().x, controller_.translation().y};
  }

  // The app:: prefix is needed inside: this member hides the free function of the same name.
  void zoomAt(ui::Offset p, double factor) {
    ZoomTransform next = app::zoomAt(current(), p.x, p.y, factor);
    controller_.set(next.scale, {next.dx, next.dy});
  }

  // Turns the slider's absolute scale into the relative factor that zoomAt takes: from scale 2 to
  // slider value 3 the factor is 1.5. The value is stored before the division uses it, and the
  // check on s keeps zero and NaN out of the divisor.
  void setScale(double v) {
    double s = controller_.scale();
    if (!(s > 0)) return;
    setState([this, v] { sliderValue_ = std::clamp(v, kMinZoom, kMaxZoom); });
    zoomAt({viewport_.width / 2, viewport_.height / 2}, sliderValue_ / s);
  }

  void transformed() {
    // A double click puts the view back at rest.
    if (controller_.scale() == 1 && controller_.translation() == ui::Offset{}) {
      // Clearing the count also reports the end of a pinch that was still marked active, so a
      // pager is not left held.
      pointers_ = 0;
      pushActive(0);
    }
    // During a drag the slider's own value leads; writing the controller's scale back would
    // compete with the user's hand.
    if (!widget().args.showSlider || dragging_) return;
    double s = controller_.scale();
    // The tolerance spares a rebuild for rounding differences and for pure panning, which leaves
    // the scale as it was.
    if (std::abs(s - sliderValue_) > 0.001) setState([this, s] { sliderValue_ = s; });
  }

  // Reports changes only. Two fingers down and one up make the count 1, 2, 1, and the callback
  // hears true, then false; a single finger reports nothing.
  void pushActive(int pointers) {
    bool active = pointers > 1;
    if (active == lastActive_) return;
    lastActive_ = active;
    if (widget().args.onActiveChanged) widget().args.onActiveChanged(active);
  }

  ui::TransformationController controller_;
  ui::Listenable::ListenerId listener_{};
  ui::Size viewport_;
  double sliderValue_ = 1;
  bool lastActive_ = false;
  bool dragging_ = false;
  int pointers_ = 0;
};

std::unique_ptr<ui::StateBase> ZoomableWidget::createState() const {
  return std::make_unique<ZoomableState>();
}

struct PixelSize {
  int width = 0;
  int height = 0;
};

// A null format means the file was not recognized as an image, so w and h hold no size.
std::optional<PixelSize> imageSizeOf(const std::string& path) {
  int w = 0, h = 0;
  if (!gdk_pixbuf_get_file_info(path.c_str(), &w, &h)) return std::nullopt;
  return PixelSize{w, h};
}

// The user data is the caller's PixelSize, which has to outlive the loader.
void sizePrepared(GdkPixbufLoader*, int w, int h, gpointer found) {
  *static_cast<PixelSize*>(found) = {w, h};
}

// From the header alone: the loader stops being fed once it knows the size.
std::optional<PixelSize> imageSizeOf(const ui::SharedBytes& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  PixelSize size;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(sizePrepared), &size);
  constexpr std::size_t kStep = 4096;
  // Feeds pieces of at most 4096 bytes: 10000 bytes would go as 4096, 4096 and 1808, but the loop
  // ends as soon as the callback has set a width. A refused write ends it too.
  for (std::size_t at = 0; at < bytes->size() && size.width == 0; at += kStep) {
    std::size_t n = std::min(kStep, bytes->size() - at);
    if (!gdk_pixbuf_loader_write(loader, bytes->data() + at, n, nullptr)) break;
  }
  // Closing on a partly fed image gives an error, ignored because only the size is wanted. The
  // loader has to be closed before its last reference is dropped.
  gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  if (size.width <= 0) return std::nullopt;
  return size;
}

class PhotoWidget : public ui::StatefulWidget {
 public:
  explicit PhotoWidget(ZoomablePhotoArgs args)
      : ui::StatefulWidget(args.key), args(std::move(args)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  ZoomablePhotoArgs args;
};

class PhotoState : public ui::State<PhotoWidget> {
 public:
  void initState() override { resolve(); }
  void didUpdateWidget(const PhotoWidget& old) override {
    // A new fit mode alone does not read the header again; build just applies it to the known
    // size.
    if (old.args.path != widget().args.path || old.args.bytes != widget().args.bytes) {
      // Dropping the old size first makes build show the new image contained instead of stretching
      // it to the previous photo's proportions.
      size_.reset();
      resolve();
    }
  }

  ui::WidgetPtr build(ui::BuildContext&) override {
    const auto& a = widget().args;
    if (!size_ || size_->width <= 0 || size_->height <= 0) {
      return wrap(ui::Center(a.imageBuilder(ImageFit::contain)), true);
    }
    const PixelSize image = *size_;
    return ui::LayoutBuilder([this, image](ui::BuildContext&, ui::Size view) {
      const auto& a = widget().args;
      double W = view.width, H = view.height;
      // An unbounded or empty view yields no usable scale, so the image is shown without zoom or
      // buttons.
      if (!std::isfinite(W) || !std::isfinite(H) || !(W > 0) || !(H > 0)) {
        return ui::Center(a.imageBuilder(ImageFit::contain));
      }
      double w = image.width, h = image.height;
      double scale = photoScale(a.fit, w, h, W, H);
      // The box already has the photo's proportions, so filling it does not distort. In width mode
      // a 1000×4000 photo in an 800×600 view gets 800×3200, which does not fit and is made
      // pannable at its own size; one that fits is centered.
      auto box = ui::SizedBox(w * scale, h * scale, a.imageBuilder(ImageFit::fill));
      if (photoFits(w, h, scale, W, H)) return wrap(ui::Center(box), true);
      return wrap(box, false);
    });
  }

 private:
  void resolve() {
    const auto& a = widget().args;
    ui::spawnFor(*this, [this, path = a.path, bytes = a.bytes](ui::SafeContext) -> ui::Task<void> {
      // The reader owns copies of its inputs and touches no widget state, since it runs on a
      // worker. When bytes are present they take precedence over the path.
      std::function<std::optional<PixelSize>()> read = [path, bytes] {
        return bytes ? imageSizeOf(bytes) : imageSizeOf(path);
      };
      auto found = onWorker(WorkerPool::shared().offLoop(), std::move(read));
      std::optional<PixelSize> size = co_await std::move(found);
      // The widget may have received another photo during the wait; its own resolve call delivers
      // that size, so this late result is dropped. A failed read leaves size_ empty.
      if (path != widget().args.path || bytes != widget().args.bytes || !size) co_return;
      if (size_ && size_->width == size->width && size_->height == size->height) co_return;
      setState([this, size] { size_ = size; });
    });
  }

  ui::WidgetPtr wrap(ui::WidgetPtr content, bool constrained) {
    return ZoomableView({.content = std::move(content),
                         .showSlider = showSlider_,
                         .bottomBar = fitButtons(),
                         .onActiveChanged = widget().args.onActiveChanged,
                         .constrained = constrained});
  }

  ui::WidgetPtr fitButtons() {
    const auto& a = widget().args;
    auto button = [](const char* icon, const char* tooltip, bool on, std::function<void()> press) {
      return ui::ConstrainedBox(
          {.minWidth = 34, .minHeight = 34},
          ui::IconButton({.onPressed = std::move(press),
                          .icon = ui::Icon(
                              {.name = icon,
                               .size = 20.0,
                               .color = on ? kHighlight : ui::Color(0xFFFFFFFF).withOpacity(0.7)}),
                          .tooltip = tooltip}));
    };
    // The chosen mode is not kept here: the press only tells the owner, and the highlight moves
    // when the owner rebuilds with a new fit. In automatic mode none of the three fit buttons is
    // lit.
    auto choose = [fitChanged = a.onFitChanged](PhotoFit fit) {
      return [fitChanged, fit] {
        if (fitChanged) fitChanged(fit);
      };
    };
    return darkBar(
        {button("fit_screen", "Уместить всё", a.fit == PhotoFit::fit, choose(PhotoFit::fit)),
         button("swap_horiz", "По ширине", a.fit == PhotoFit::width, choose(PhotoFit::width)),
         button("swap_vert", "По высоте", a.fit == PhotoFit::height, choose(PhotoFit::height)),
         button("zoom_in", "Ползунок увеличения", showSlider_,
                [this] { setState([this] { showSlider_ = !showSlider_; }); })});
  }

  std::optional<PixelSize> size_;
  // Not reset in didUpdateWidget, so the slider stays as the user left it when this state receives
  // another photo.
  bool showSlider_ = false;
};

std::unique_ptr<ui::StateBase> PhotoWidget::createState() const {
  return std::make_unique<PhotoState>();
}

}  // namespace

ui::WidgetPtr ZoomableView(ZoomableViewArgs args) {
  return std::make_shared<ZoomableWidget>(std::move(args));
}

ui::WidgetPtr ZoomablePhoto(ZoomablePhotoArgs args) {
  return std::make_shared<PhotoWidget>(std::move(args));
}

}  // namespace app
