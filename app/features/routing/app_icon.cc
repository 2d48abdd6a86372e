/*
 * Shows an installed app's icon by package name. The state asks the platform channel for base64
 * text, and the next build decodes it and draws the image, with an android glyph standing in when
 * there is nothing to draw. The `follow` flag decides whether a later change of package name loads
 * a new icon or leaves the first one in place.
 */
#include "app/features/routing/app_icon.h"

#include <memory>
#include <optional>

#include "app/core/webdav/dav_auth.h"
#include "app/features/providers/app_wide_providers.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"

namespace app {

namespace {

constexpr double kSide = 40;

// `decoded` is the caller's cache: once filled, later builds reuse the bytes. Null, empty or
// undecodable text leaves it null and gives the glyph.
ui::WidgetPtr drawIcon(const std::optional<std::string>& base64, ui::SharedBytes& decoded) {
  if (base64 && !base64->empty() && !decoded) {
    if (auto bytes = webdav::decodeBase64(*base64)) {
      decoded = std::make_shared<const ui::Bytes>(bytes->begin(), bytes->end());
    }
  }
  auto glyph = ui::SizedBox(kSide, kSide, ui::Center(ui::Icon({.name = "android", .size = 28.0})));
  if (!decoded) return glyph;
  // Bytes that decode from base64 but aren't a readable image end in the same glyph.
  return ui::Image({.source = ui::ImageSource::bytes,
                    .bytes = decoded,
                    .width = kSide,
                    .height = kSide,
                    .error = glyph});
}

class Icon : public ui::ConsumerStatefulWidget {
 public:
  Icon(std::string packageName, bool follow)
      : packageName(std::move(packageName)), follow(follow) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  std::string packageName;
  bool follow;
};

class IconState : public ui::ConsumerState<Icon> {
 public:
  void initState() override { load(widget().packageName); }
  void didUpdateWidget(const Icon& old) override {
    if (!widget().follow || old.packageName == widget().packageName) return;
    // Both are cleared before loading, so the glyph shows meanwhile and not the previous app's
    // icon.
    icon_.reset();
    decoded_.reset();
    load(widget().packageName);
  }
  ui::WidgetPtr build(ui::BuildContext&) override { return drawIcon(icon_, decoded_); }

 private:
  void load(std::string id) {
    requested_ = id;
    ui::spawnFor(*this, [this, id](ui::SafeContext c) -> ui::Task<void> {
      auto answer = co_await c.read(vpnPlatformChannelProvider)->getAppIcon(id);
      if (widget().follow && requested_ != widget().packageName) co_return;
      setState([&] {
        icon_ = std::move(answer);
        // drawIcon() skips decoding while bytes are present, so old ones must go for the new text
        // to be used.
        decoded_.reset();
      });
    });
  }

  std::optional<std::string> icon_;
  ui::SharedBytes decoded_;
  std::string requested_;
};

// Defined down here because IconState is incomplete where Icon declares it.
std::unique_ptr<ui::StateBase> Icon::createState() const { return std::make_unique<IconState>(); }

}  // namespace

ui::WidgetPtr AppIcon(std::string packageName) {
  return std::make_shared<Icon>(std::move(packageName), true);
}

// Suits a place where the widget's package name may change but the icon loaded at first should
// stay.
ui::WidgetPtr AppIconOnce(std::string packageName) {
  return std::make_shared<Icon>(std::move(packageName), false);
}

}  // namespace app
