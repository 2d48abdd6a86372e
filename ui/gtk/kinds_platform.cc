// Native views: HTML documents in a web view with scripts and network off (html_view_module.h),
// the video surface (the picture of a media player of the media plug-in) and the camera preview,
// which this platform has not.

#include "ui/gtk/box_node.h"
#include "ui/gtk/html_view_module.h"
#include "ui/gtk/kinds.h"
#include "ui/gtk/video_pictures.h"

namespace ui::gtk {

namespace {

// Empty when the plug-in cannot be opened.
class HtmlView final : public RNode {
 public:
  using RNode::RNode;
  void create() override {
    module_ = htmlViewModule();
    view_ = own(module_ ? module_->create() : gtk_drawing_area_new());
  }
  GtkWidget* widget() const override { return view_; }
  void update(const std::set<std::string>& changed) override {
    if (!module_ || !changed.count("params")) return;
    const Value* params = props.find("params");
    const Value* html = params && params->isMap() ? params->find(Value("html")) : nullptr;
    module_->load(view_, html && html->isString() ? html->asString().c_str() : "");
  }

 protected:
  Size sizeFor(const Constraints& c) override { return c.biggest(); }

 private:
  const HtmlViewModule* module_ = nullptr;
  GtkWidget* view_ = nullptr;
};

// A video surface shows its player's picture fitted on black; black while there is none. A
// camera preview shows nothing.
class VideoView final : public BoxNode {
 public:
  using BoxNode::BoxNode;
  ~VideoView() override {
    if (watch_) unwatchVideoPictures(watch_);
  }
  void create() override {
    BoxNode::create();
    if (props.getString("viewType") == "video")
      watch_ = watchVideoPictures([this] { showPicture(); });
  }
  void update(const std::set<std::string>& changed) override {
    if (changed.count("params")) showPicture();
  }

 protected:
  Size layout(const Constraints& c, bool place) override {
    Size size = c.biggest();
    if (place && picture_) placeWidget(picture_, {0, 0, size.width, size.height});
    return size;
  }
  void drawBackground(cairo_t* cr, Size size) override {
    if (props.getString("viewType") != "video") return;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 0, 0, size.width, size.height);
    cairo_fill(cr);
  }

 private:
  void showPicture() {
    const Value* params = props.find("params");
    const Value* player = params && params->isMap() ? params->find(Value("player")) : nullptr;
    GtkWidget* picture = player && player->isInt() ? videoPicture(player->asInt()) : nullptr;
    if (picture == picture_) return;
    picture_ = picture;
    hostChildren({}, picture_ ? std::vector<GtkWidget*>{picture_} : std::vector<GtkWidget*>{});
    gtk_widget_queue_resize(box_);
  }

  std::uint64_t watch_ = 0;
  GtkWidget* picture_ = nullptr;
};

}  // namespace

std::unique_ptr<RNode> makePlatformNode(Renderer& r, const render::Node& n) {
  if (n.kind != "platformView") return nullptr;
  if (n.props.getString("viewType") == "html") return std::make_unique<HtmlView>(r, n);
  return std::make_unique<VideoView>(r, n);
}

}  // namespace ui::gtk
