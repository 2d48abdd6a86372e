/*
 * Turns a network image into an in-memory one by keeping the fetch state in a stateful widget
 * above the image primitive. An inherited scope supplies the loader; a new loader, location or
 * header list starts a fetch, and its result comes back through setState and a rebuild. Each fetch
 * owns a fresh token that its coroutine watches weakly, so replacing or dropping the token cancels
 * the effect of the result, though not the load itself.
 */
#include "ui/widgets/network_image.h"

#include "ui/loop/future.h"
#include "ui/widgets/element.h"

namespace ui {

namespace {

class LoaderScope : public InheritedWidget {
 public:
  LoaderScope(std::shared_ptr<NetworkImageLoader> loader, WidgetPtr child)
      : InheritedWidget(std::move(child)), loader(std::move(loader)) {}
  bool updateShouldNotify(const InheritedWidget& old) const override {
    return static_cast<const LoaderScope&>(old).loader != loader;
  }
  std::shared_ptr<NetworkImageLoader> loader;
};

class NetworkImage : public StatefulWidget {
 public:
  explicit NetworkImage(ImageArgs args) : StatefulWidget(args.key), args(std::move(args)) {}
  std::unique_ptr<StateBase> createState() const override;
  ImageArgs args;
};

class NetworkImageState : public State<NetworkImage> {
 public:
  void didChangeDependencies() override {
    const auto* scope = context().dependOn<LoaderScope>();
    auto loader = scope ? scope->loader : nullptr;
    // Without the !fetch_ test, a first call with no loader would compare null with null and leave
    // failed_ false.
    if (loader != loader_ || !fetch_) {
      loader_ = std::move(loader);
      fetch();
    }
  }
  void didUpdateWidget(const NetworkImage& old) override {
    if (old.args.location != widget().args.location || old.args.headers != widget().args.headers)
      fetch();
  }
  void dispose() override { fetch_.reset(); }

  WidgetPtr build(BuildContext&) override {
    ImageArgs shown = widget().args;
    // Once bytes are held, the copied args switch source, while placeholder and error stay in
    // place.
    if (bytes_) {
      shown.source = ImageSource::bytes;
      shown.bytes = bytes_;
    }
    return imagePrimitive(shown, failed_);
  }

 private:
  // A fetch finished after the image left or asked for another is dropped.
  void fetch() {
    bytes_.reset();
    failed_ = !loader_;
    fetch_ = std::make_shared<char>();
    if (loader_) {
      spawn(load(loader_, widget().args.location, widget().args.headers, fetch_, this));
    }
  }

  // Static with by-value parameters, so the coroutine's own copies outlast its suspension; only
  // self may dangle.
  static Task<void> load(std::shared_ptr<NetworkImageLoader> loader, std::string url,
                         NetworkImageLoader::Headers headers, std::weak_ptr<char> fetch,
                         NetworkImageState* self) {
    SharedBytes bytes;
    try {
      bytes = co_await loader->load(std::move(url), std::move(headers));
    } catch (...) {
    }
    // The token goes first: dispose drops it, so self is not touched after that.
    if (fetch.expired() || !self->mounted()) co_return;
    self->setState([&] {
      // Null bytes, whether thrown or returned, count as failure.
      self->bytes_ = bytes;
      self->failed_ = !bytes;
    });
  }

  std::shared_ptr<NetworkImageLoader> loader_;
  std::shared_ptr<char> fetch_;
  SharedBytes bytes_;
  bool failed_ = false;
};

std::unique_ptr<StateBase> NetworkImage::createState() const {
  return std::make_unique<NetworkImageState>();
}

}  // namespace

WidgetPtr NetworkImages(std::shared_ptr<NetworkImageLoader> loader, WidgetPtr child) {
  return make<LoaderScope>(std::move(loader), std::move(child));
}

WidgetPtr networkImage(ImageArgs args) { return make<NetworkImage>(std::move(args)); }

}  // namespace ui
