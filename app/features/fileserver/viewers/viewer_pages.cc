/*
 * Builds three centred pages for files that open elsewhere: two hand the file to the desktop, and
 * the third calls the caller's own play action. The desktop pages turn the path into a file URI
 * while building and pass it to the handoff when the button is pressed. They differ in what
 * follows a failure: Fallback stays silent, while ExternalOpen shows a message. The play page
 * alone keeps state, for a preview picture that may arrive after the first build.
 */
#include "app/features/fileserver/viewers/viewer_pages.h"

#include "app/features/fileserver/viewers/desktop_handoff.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

const ui::Color kWhite(0xFFFFFFFF);

// The side padding keeps a long name off the screen's edges, and the centring applies to each of
// its lines when it wraps.
ui::WidgetPtr centredName(std::string name) {
  return ui::Padding(
      ui::EdgeInsets::symmetric(24, 0),
      ui::Text(std::move(name), {.style = ui::TextStyle{.color = kWhite.withOpacity(0.7)},
                                 .textAlign = ui::TextAlign::center}));
}

// The column takes only the height of its children, and the surrounding Center places that block
// in the middle of the page.
ui::WidgetPtr column(ui::Widgets children) {
  return ui::Center(ui::Column(ui::FlexArgs{.children = std::move(children),
                                            .mainAxisAlignment = ui::MainAxisAlignment::center,
                                            .mainAxisSize = ui::MainAxisSize::min}));
}

// Takes the name apart from the path, so the caller can show a name that differs from the file
// opened.
class Fallback : public ui::ConsumerWidget {
 public:
  Fallback(std::string path, std::string name) : path_(std::move(path)), name_(std::move(name)) {}
  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    auto handoff = ref.read(desktopHandoffProvider);
    // The closure owns copies of the handoff and the URI, so a press needs nothing from this
    // widget, which a rebuild may have replaced.
    auto open = ui::asyncCallback(
        context, [handoff, uri = fileUri(path_)](ui::SafeContext) -> ui::Task<void> {
          // Covers both the call and the wait, so a launch that fails early and one that fails
          // late end the same way.
          try {
            auto opened = handoff->open(uri);
            co_await std::move(opened);
          } catch (const std::exception&) {
            // Nothing to tell: the page stays as it is.
          }
        });
    return ui::Padding(
        ui::EdgeInsets::all(24),
        column({ui::Icon(
                    {.name = "insert_drive_file", .size = 64.0, .color = kWhite.withOpacity(0.54)}),
                ui::Gap(12), centredName(name_), ui::Gap(16),
                ui::FilledButton({.onPressed = open,
                                  .child = ui::Text(t.fbOpen()),
                                  .icon = ui::Icon({.name = "open_in_new"}),
                                  .key = ui::Key("viewer-open")})}));
  }

 private:
  std::string path_, name_;
};

class ExternalOpen : public ui::ConsumerWidget {
 public:
  explicit ExternalOpen(std::string path) : path_(std::move(path)) {}
  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    auto handoff = ref.read(desktopHandoffProvider);
    auto open = ui::asyncCallback(
        context, [handoff, uri = fileUri(path_)](ui::SafeContext c) -> ui::Task<void> {
          try {
            auto opened = handoff->open(uri);
            co_await std::move(opened);
          } catch (const std::exception&) {
            // The texts are looked up through the callback's own context at the moment of failure,
            // instead of keeping a reference from the build across the wait.
            c.showMessage(c.texts<AppLocalizations>().fbOpenInSystemFailed());
          }
        });
    // Works without a slash too: rfind then gives npos, adding 1 wraps it to 0, and the whole path
    // is the name.
    std::string name = path_.substr(path_.rfind('/') + 1);
    return column(
        {ui::Icon({.name = "picture_as_pdf", .size = 72.0, .color = kWhite.withOpacity(0.7)}),
         ui::Gap(12), centredName(name), ui::Gap(16),
         ui::FilledButton({.onPressed = open,
                           .child = ui::Text(t.fbOpenInSystem()),
                           .icon = ui::Icon({.name = "open_in_new"}),
                           .key = ui::Key("viewer-open-in-system")})});
  }

 private:
  std::string path_;
};

class Play : public ui::StatefulWidget {
 public:
  explicit Play(PlayPageArgs args) : args(std::move(args)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  PlayPageArgs args;
};

// Holds just the picture. The name, icon and press action are read from the widget in each build,
// so they are not copied into the state.
class PlayState : public ui::State<Play> {
 public:
  void initState() override {
    // Without a preview no task is started, and picture_ stays null for good.
    if (!widget().args.preview) return;
    // The closure copies the future out of the widget, so the wait does not depend on the widget's
    // arguments staying in place.
    ui::spawnFor(*this,
                 [this, preview = *widget().args.preview](ui::SafeContext) -> ui::Task<void> {
                   std::optional<ui::SharedBytes> bytes = co_await preview;
                   // There are two ways to have no picture: an empty optional and a null buffer
                   // inside a filled one. Both are dropped without a rebuild, since the page
                   // already looks right.
                   if (bytes && *bytes) setState([this, &bytes] { picture_ = *bytes; });
                 });
  }

  ui::WidgetPtr build(ui::BuildContext&) override {
    const auto& a = widget().args;
    ui::Widgets layers;
    // Added first so that it lies beneath the button and the name. Its fit shows the whole
    // picture, with bars where the proportions differ from the page's.
    if (picture_) {
      layers.push_back(ui::PositionedFill(ui::Center(ui::Image(
          {.source = ui::ImageSource::bytes, .bytes = picture_, .fit = ui::BoxFit::contain}))));
    }
    // Present from the first build, so playing never has to wait for the preview.
    layers.push_back(ui::PositionedFill(
        column({ui::IconButton({.onPressed = a.onPressed,
                                .icon = ui::Icon({.name = a.icon, .size = 96.0, .color = kWhite}),
                                .key = ui::Key("viewer-play")}),
                ui::Gap(8),
                ui::Padding(ui::EdgeInsets::symmetric(24, 0),
                            ui::Text(a.name, {.style = ui::TextStyle{.color = kWhite},
                                              .textAlign = ui::TextAlign::center}))})));
    return ui::Stack({.children = std::move(layers)});
  }

 private:
  // Null until a preview with bytes has arrived, which build takes as the sign to leave the
  // picture layer out.
  ui::SharedBytes picture_;
};

std::unique_ptr<ui::StateBase> Play::createState() const { return std::make_unique<PlayState>(); }

}  // namespace

ui::WidgetPtr FallbackPage(std::string path, std::string name) {
  return std::make_shared<Fallback>(std::move(path), std::move(name));
}

ui::WidgetPtr ExternalOpenPage(std::string path) {
  return std::make_shared<ExternalOpen>(std::move(path));
}

ui::WidgetPtr PlayPage(PlayPageArgs args) { return std::make_shared<Play>(std::move(args)); }

}  // namespace app
