// Native views: HTML documents in a web view with scripts and network off, the video surface
// (the picture of a media player of the media plug-in) and the camera preview, which this
// platform has not.

#include <webkit2/webkit2.h>

#include "ui/gtk/box_node.h"
#include "ui/gtk/kinds.h"
#include "ui/gtk/video_pictures.h"

namespace ui::gtk {

namespace {

// Only data: images and inline styles load; nothing leaves the machine.
constexpr const char* kNoNetwork =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
    "style-src 'unsafe-inline'; font-src data:; media-src data:\">";

class HtmlView final : public RNode {
 public:
  using RNode::RNode;
  void create() override {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, FALSE);
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    view_ = own(webkit_web_view_new_with_settings(settings));
    g_object_unref(settings);
    // The document itself loads; links and every other navigation do nothing.
    connect(view_, "decide-policy",
            G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer self) -> gboolean {
              auto* node = static_cast<HtmlView*>(self);
              if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !node->loading_) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
              }
              return FALSE;
            }));
    connect(view_, "load-changed",
            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
              if (event == WEBKIT_LOAD_FINISHED) static_cast<HtmlView*>(self)->loading_ = false;
            }));
  }
  GtkWidget* widget() const override { return view_; }
  void update(const std::set<std::string>& changed) override {
    if (!changed.count("params")) return;
    const Value* params = props.find("params");
    const Value* html = params && params->isMap() ? params->find(Value("html")) : nullptr;
    std::string document =
        std::string(kNoNetwork) + (html && html->isString() ? html->asString() : "");
    loading_ = true;
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view_), document.c_str(), "about:blank");
  }

 protected:
  Size sizeFor(const Constraints& c) override { return c.biggest(); }

 private:
  GtkWidget* view_ = nullptr;
  bool loading_ = false;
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
