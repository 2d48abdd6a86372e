/*
 * Shows a list of server files as a gallery of pictures, drawings, videos, text and HTML pages,
 * with paging, deletion and a choice of photo fit. The viewer's state first starts a
 * MediaDecryptProxy and builds no page until that has ended, so a page gets the proxy's local
 * address or, if the proxy failed, the item's own. Document and picture pages fetch through the
 * client and image loader they share in Loading, while videos take the address and headers
 * directly. After the start, and whenever a page settles, the raster images next to it are read
 * ahead into the same loader.
 */
#include "app/features/fileserver/viewers/webdav_media_viewer.h"

#include <memory>
#include <optional>

#include "app/features/fileserver/viewers/media_decrypt_proxy.h"
#include "app/features/fileserver/viewers/media_players.h"
#include "app/features/fileserver/viewers/remote_documents.h"
#include "app/features/fileserver/viewers/text_views.h"
#include "app/features/fileserver/viewers/viewer_gallery.h"
#include "app/features/fileserver/viewers/zoomable_view.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/l10n/app_localizations.h"
#include "platform/http/image_loader.h"
#include "ui/focus/shortcuts.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/router/navigator.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

namespace http = platform::http;
using HeaderMap = std::map<std::string, std::string>;

const ui::Color kBlack(0xFF000000);
const ui::Color kWhite(0xFFFFFFFF);

http::Headers headerList(const HeaderMap& headers) {
  return http::Headers(headers.begin(), headers.end());
}

ui::WidgetPtr whiteSpinner() {
  return ui::Center(ui::CircularProgressIndicator({.color = kWhite}));
}

// What a page of the gallery needs to load its file.
struct Loading {
  // A copy of Loading shares the client and the loader, so the pages use one image cache; the
  // headers are copied.
  std::shared_ptr<http::HttpClient> client;
  std::shared_ptr<http::HttpImageLoader> images;
  HeaderMap headers;
};

// Text and documents: loaded once, when the page is first made.
class DocumentPage : public ui::StatefulWidget {
 public:
  DocumentPage(Loading loading, std::string url, std::string name, bool html)
      : loading(std::move(loading)), url(std::move(url)), name(std::move(name)), html(html) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  Loading loading;
  std::string url, name;
  bool html;
};

class DocumentPageState : public ui::State<DocumentPage> {
 public:
  // The address is read here and never again, so a state must not be handed another item's
  // address. The viewer keys its pages by item url, which keeps state and item together.
  void initState() override {
    const auto& w = widget();
    if (w.html) {
      // HtmlDocView follows this future by itself, from spinner to page, so no setState is needed
      // on this path.
      html_ = ui::start(loadRemoteHtmlDoc(w.loading.client, w.url, w.loading.headers, w.name));
      return;
    }
    ui::spawnFor(*this, [this](ui::SafeContext) -> ui::Task<void> {
      const auto& w = widget();
      auto loaded = loadRemoteText(w.loading.client, w.url, w.loading.headers);
      std::string text = co_await std::move(loaded);
      setState([this, &text] { text_ = std::move(text); });
    });
  }

  ui::WidgetPtr build(ui::BuildContext&) override {
    // The HTML path has to be tested first: it never sets text_, so the next line would leave it
    // on the spinner for good.
    if (widget().html) return HtmlDocView(html_);
    if (!text_) return whiteSpinner();
    return TextFileBody(*text_, widget().name);
  }

 private:
  ui::Future<std::string> html_;
  // Unset means still loading. An empty file sets it to an empty string, which is shown as an
  // empty text and not as the spinner.
  std::optional<std::string> text_;
};

std::unique_ptr<ui::StateBase> DocumentPage::createState() const {
  return std::make_unique<DocumentPageState>();
}

struct PicturePageArgs {
  Loading loading;
  std::string url;
  bool svg = false;
  // The fit and its callback matter to the raster view alone; the SVG branch ignores both.
  PhotoFit fit = PhotoFit::fit;
  std::function<void(bool)> onActiveChanged;
  std::function<void(PhotoFit)> onFitChanged;
};

// A raster image in the photo view, or an SVG drawing in the plain zoom view, from bytes the
// viewer's loader fetched (from its cache when they were read ahead).
class PicturePage : public ui::StatefulWidget {
 public:
  explicit PicturePage(PicturePageArgs args) : args(std::move(args)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  PicturePageArgs args;
};

class PicturePageState : public ui::State<PicturePage> {
 public:
  // Loads once for the life of the state. A failure sets failed_, which nothing here resets, so a
  // new attempt takes a new page state.
  void initState() override {
    ui::spawnFor(*this, [this](ui::SafeContext) -> ui::Task<void> {
      const auto& a = widget().args;
      try {
        auto loaded = a.loading.images->load(a.url, headerList(a.loading.headers));
        ui::SharedBytes bytes = co_await std::move(loaded);
        setState([this, &bytes] { bytes_ = std::move(bytes); });
      } catch (const std::exception&) {
        setState([this] { failed_ = true; });
      }
    });
  }

  ui::WidgetPtr build(ui::BuildContext&) override {
    const auto& a = widget().args;
    // Failure is tested before the missing bytes, since a failed load leaves bytes_ null too and
    // would otherwise look like one still under way.
    if (failed_) return broken();
    if (!bytes_) return ui::Box({.color = ui::Color(0xFF212121), .key = ui::Key("image-loading")});
    if (a.svg) {
      return ZoomableView(
          {.content = ui::Center(ui::Svg({.source = ui::ImageSource::bytes, .bytes = bytes_})),
           .onActiveChanged = a.onActiveChanged});
    }
    return ZoomablePhoto({.bytes = bytes_,
                          .imageBuilder =
                              [bytes = bytes_](ImageFit fit) {
                                return ui::Image({.source = ui::ImageSource::bytes,
                                                  .bytes = bytes,
                                                  .fit = fit == ImageFit::fill
                                                             ? ui::BoxFit::fill
                                                             : ui::BoxFit::contain,
                                                  .error = broken()});
                              },
                          .onActiveChanged = a.onActiveChanged,
                          .fit = a.fit,
                          .onFitChanged = a.onFitChanged});
  }

 private:
  static ui::WidgetPtr broken() {
    return ui::Center(ui::Icon({.name = "broken_image",
                                .size = 96.0,
                                .color = kWhite.withOpacity(0.54),
                                .key = ui::Key("image-broken")}));
  }

  ui::SharedBytes bytes_;
  bool failed_ = false;
};

std::unique_ptr<ui::StateBase> PicturePage::createState() const {
  return std::make_unique<PicturePageState>();
}

// An item with none of the four flags counts as a raster image. An SVG goes to PicturePage as well
// but is not read ahead.
bool isRaster(const WebDavMediaItem& item) {
  return !item.isVideo && !item.isText && !item.isHtml && !item.isSvg;
}

class Viewer : public ui::ConsumerStatefulWidget {
 public:
  Viewer(std::vector<WebDavMediaItem> items, int initialIndex, HeaderMap headers,
         std::function<ui::Task<bool>(WebDavMediaItem)> onDelete)
      : items(std::move(items)),
        initialIndex(initialIndex),
        headers(std::move(headers)),
        onDelete(std::move(onDelete)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  std::vector<WebDavMediaItem> items;
  int initialIndex;
  HeaderMap headers;
  std::function<ui::Task<bool>(WebDavMediaItem)> onDelete;
};

class ViewerState : public ui::ConsumerState<Viewer> {
 public:
  void initState() override {
    // The state works on its own copy, because deletions shorten the list while the widget's stays
    // as it was given.
    items_ = widget().items;
    // The start index is clamped before the controller is made from it, so the two agree from the
    // first frame.
    index_ = clampedIndex(widget().initialIndex, int(items_.size()));
    pages_ = std::make_unique<ui::PageController>(index_);
    loading_.client = std::make_shared<http::HttpClient>();
    // The loader's fetches may outlive the viewer: it keeps the client they run on.
    auto client = loading_.client;
    // The loader holds the client by reference. The deleter's copy of the shared pointer keeps the
    // client alive until the loader has been deleted, whichever page or fetch lets go of the
    // loader last.
    loading_.images = std::shared_ptr<http::HttpImageLoader>(
        new http::HttpImageLoader(*client, http::HttpImageLoader::Options{}),
        [client](http::HttpImageLoader* loader) { delete loader; });
    loading_.headers = widget().headers;
    // Spawned after the fields above are set, because initProxy reads items_ and index_ and ends
    // in precacheAround, which uses loading_.
    ui::spawnFor(*this, [this](ui::SafeContext) { return initProxy(); });
    ui::addPostFrameCallback(*this, [this] { focus_.requestFocus(); });
  }

  // The proxy goes with the viewer, its requests cut; nothing waits for it.
  void dispose() override {
    // Null when the proxy did not start; initProxy has then disposed of it already.
    if (!proxy_) return;
    ui::runToEnd([proxy = proxy_]() -> ui::Task<void> { co_await proxy->dispose(); });
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    // No page may be built before the addresses are settled: a page reads its address once, so one
    // built too early would keep the item's own instead of the proxy's.
    if (!ready_) {
      return ui::Scaffold({.body = whiteSpinner(), .background = kBlack});
    }
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    // An empty list must stay drawable, because deleting the last item leaves one. Each use of
    // items_[index_] below depends on this flag.
    bool any = !items_.empty();
    auto remove =
        ui::IconButton({.onPressed = any ? std::function<void()>([this] { confirmDelete(); })
                                         : std::function<void()>(),
                        .icon = ui::Icon({.name = "delete", .outlined = true, .color = kWhite}),
                        .tooltip = t.fbDelete(),
                        .key = ui::Key("viewer-delete")});
    auto bar = GalleryBar({.title = any ? items_[index_].name : "",
                           .index = index_,
                           .count = int(items_.size()),
                           .actions = {remove}});
    ui::WidgetPtr body = ui::SizedBox();
    if (any) {
      body = GalleryPager({.count = int(items_.size()),
                           .index = index_,
                           .controller = pages_.get(),
                           .page = [this](int i) { return page(i); },
                           .pageKey = [this](int i) { return ui::Key::of(items_[i].url); },
                           .arrows = arrows_,
                           .locked = pinching_,
                           .onTap = [this] { setState([this] { arrows_ = !arrows_; }); },
                           .onGo = [this](int delta) { go(delta); },
                           .onSettled = [this](int i) { settled(i); }});
    }
    return ui::focus({.child = ui::Scaffold({.appBar = bar, .body = body, .background = kBlack}),
                      .focusNode = &focus_,
                      .onKeyEvent =
                          [this](ui::FocusNode&, const ui::KeyEvent& event) {
                            return galleryKey(
                                event,
                                {.go = [this](int d) { go(d); },
                                 .close = [this] { ui::Navigator::of(this->context()).maybePop(); },
                                 .remove = [this] { confirmDelete(); }});
                          },
                      .autofocus = true});
  }

 private:
  ui::Task<void> initProxy() {
    auto proxy = std::make_shared<MediaDecryptProxy>();
    try {
      co_await proxy->start(widget().headers);
      std::map<std::string, std::string> urls;
      // Filled into a local map and stored once it is complete. If anything throws before that,
      // localUrls_ stays empty and url() falls back to the items' own addresses.
      for (const auto& item : items_) urls[item.url] = proxy->localUrlFor(item.url);
      localUrls_ = std::move(urls);
      proxy_ = proxy;
    } catch (const std::exception&) {
      // The proxy may have got part of the way, so it is disposed of even though it never reached
      // proxy_.
      ui::runToEnd([proxy]() -> ui::Task<void> { co_await proxy->dispose(); });
    }
    // Set on success and on failure alike, or the viewer would stay on its spinner. It has to come
    // before precacheAround, which does nothing until ready_ is true.
    setState([this] { ready_ = true; });
    precacheAround(index_);
  }

  std::string url(const WebDavMediaItem& item) const {
    auto it = localUrls_.find(item.url);
    return it != localUrls_.end() ? it->second : item.url;
  }

  ui::WidgetPtr page(int i) {
    const WebDavMediaItem& item = items_[i];
    // A page reports here while its zoom is active, and the pager is locked for that time so that
    // a pinch does not also turn the page.
    auto onActive = [this](bool active) { setState([this, active] { pinching_ = active; }); };
    if (item.isVideo) {
      // Only the page at index_ is active, so a neighbouring video that is already built does not
      // play.
      return VideoPlayerPage(url(item), headerList(loading_.headers), i == index_,
                             ui::Key::of(item.url));
    }
    if (item.isHtml || item.isText) {
      // An item marked both as text and as HTML is loaded as HTML, since isHtml is what the page
      // goes by.
      return std::make_shared<DocumentPage>(loading_, url(item), item.name, item.isHtml);
    }
    return std::make_shared<PicturePage>(
        PicturePageArgs{.loading = loading_,
                        .url = url(item),
                        .svg = item.isSvg,
                        .fit = fit_,
                        .onActiveChanged = onActive,
                        .onFitChanged = [this](PhotoFit fit) { setFit(fit); }});
  }

  void go(int delta) {
    // No target means there is nowhere to step. index_ is left alone here; settled() changes it
    // once the pager has arrived.
    if (auto target = steppedIndex(index_, delta, int(items_.size()))) {
      pages_->animateToPage(*target);
    }
  }

  void settled(int i) {
    setState([this, i] { index_ = i; });
    precacheAround(i);
  }

  void precacheAround(int i) {
    if (!ready_) return;
    // On the first of five items, -1 is skipped and item 1 is fetched.
    for (int n : {i - 1, i + 1}) {
      if (n < 0 || n >= int(items_.size()) || !isRaster(items_[n])) continue;
      // The closure takes the loader, address and headers by value and not this, so a fetch may
      // run on after the viewer has closed.
      ui::runToEnd([images = loading_.images, u = url(items_[n]),
                    headers = headerList(loading_.headers)]() -> ui::Task<void> {
        try {
          co_await images->load(u, headers);
        } catch (const std::exception&) {
          // Its page tries again and shows the failure.
        }
      });
    }
  }

  void setFit(PhotoFit fit) {
    setState([this, fit] { fit_ = fit; });
    auto repo = ref().read(routingRepositoryProvider);
    // The new fit shows at once and is stored in the background. The task holds the repository and
    // the name, so closing the viewer does not cut the saving short.
    ui::runToEnd([repo, name = std::string(photoFitName(fit))]() -> ui::Task<void> {
      co_await repo->setPhotoFit(name);
    });
  }

  void confirmDelete() {
    // The button is disabled on an empty list, but the delete key also leads here.
    if (items_.empty()) return;
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      // Copied before the question is asked: index_ may point to another item by the time the
      // answer and the deletion are through.
      WebDavMediaItem item = items_[index_];
      auto deleted = confirmedDeletion(c, item.name,
                                       [remove = widget().onDelete, item] { return remove(item); });
      if (!co_await std::move(deleted)) co_return;
      bool taken = false;
      setState([this, &taken, &item] { taken = takeOut(items_, item, index_); });
      // Nothing was taken out of the list, so the page stays where it is.
      if (!taken) co_return;
      // With no item left there is no page to jump to, so the viewer closes.
      if (items_.empty()) {
        c.pop();
        co_return;
      }
      // The list is shorter and index_ may now stand for another item, so the controller is
      // brought into line with it, without animation.
      pages_->jumpToPage(index_);
    });
  }

  std::vector<WebDavMediaItem> items_;
  int index_ = 0;
  std::unique_ptr<ui::PageController> pages_;
  ui::FocusNode focus_{"webdav-media-viewer"};
  Loading loading_;
  std::shared_ptr<MediaDecryptProxy> proxy_;
  // From an item's server address to the proxy's local one; empty when the proxy could not start.
  std::map<std::string, std::string> localUrls_;
  bool ready_ = false;
  bool arrows_ = true;
  bool pinching_ = false;
  // The viewer opens on the whole picture whatever was stored.
  PhotoFit fit_ = PhotoFit::fit;
};

std::unique_ptr<ui::StateBase> Viewer::createState() const {
  return std::make_unique<ViewerState>();
}

}  // namespace

// The list may be empty and the index out of range. onDelete has to yield true only when the file
// is really gone, since the viewer then takes the item out of its list.
ui::WidgetPtr WebDavMediaViewer(std::vector<WebDavMediaItem> items, int initialIndex,
                                std::map<std::string, std::string> headers,
                                std::function<ui::Task<bool>(WebDavMediaItem)> onDelete) {
  return std::make_shared<Viewer>(std::move(items), initialIndex, std::move(headers),
                                  std::move(onDelete));
}

}  // namespace app
