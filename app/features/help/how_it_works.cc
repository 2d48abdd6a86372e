/*
 * Builds the help dialog and opens it. The close callback that showDialog supplies travels through
 * HowItWorksDialog into the widget, whose button calls it with true, and that value becomes the
 * task's result. Texts and styles are looked up in the context at each build, so the widget itself
 * stores nothing but the callback.
 */
#include "app/features/help/how_it_works.h"

#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/overlay/dialogs.h"
#include "ui/router/navigator.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

class HowItWorks : public ui::StatelessWidget {
 public:
  explicit HowItWorks(ui::Close<bool> close) : close_(std::move(close)) {}
  ui::WidgetPtr build(ui::BuildContext& context) const override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    const auto& styles = ui::Theme::of(context).textTheme;
    // Makes one help entry: an icon beside a title with its body below. Expanded gives the texts
    // the width that the icon leaves, so a long body can wrap. The lambda captures `styles` by
    // reference and must not outlive this build call.
    auto block = [&](const char* icon, bool outlined, std::string title, std::string body) {
      return ui::Padding(
          {0, 0, 0, 16},
          ui::Row(ui::FlexArgs{
              .children = {ui::Padding(
                               {0, 2, 12, 0},
                               ui::Icon({.name = icon, .outlined = outlined, .size = 20.0})),
                           ui::Expanded(ui::Column(ui::FlexArgs{
                               .children = {ui::Text(title, {.style = styles.titleSmall}),
                                            ui::SizedBox(std::nullopt, 2.0),
                                            ui::Text(body, {.style = styles.bodySmall})},
                               .crossAxisAlignment = ui::CrossAxisAlignment::start}))},
              .crossAxisAlignment = ui::CrossAxisAlignment::start}));
    };
    // The list order is the order on screen: folder, sync, password and trash first, then a
    // divider, then the button topics between their intro and footer.
    ui::Widgets content{
        block("folder_shared", false, t.fsTitle(), t.helpFolderBody()),
        block("sync", false, t.helpSyncTitle(), t.helpSyncBody()),
        block("restart_alt", false, t.helpSyncResetTitle(), t.helpSyncResetBody()),
        block("key", false, t.helpPasswordTitle(), t.helpPasswordBody()),
        block("delete", false, t.helpTrashTitle(), t.helpTrashBody()),
        ui::SizedBox(std::nullopt, 24.0, ui::Center(ui::Divider())),
        ui::Text(t.helpButtonsIntro(), {.style = styles.bodySmall}),
        ui::SizedBox(std::nullopt, 16.0),
        block("bubble_chart", false, t.floatingButton(), t.helpVpnButtonHint()),
        block("cloud", true, t.fsFloatingButtonTooltip(), t.helpRemoteButtonHint()),
        block("screenshot_monitor", false, t.qsScreenshotButton(), t.screenshotButtonHint()),
        block("photo_camera", false, t.qsPhotoButton(), t.photoButtonHint()),
        block("content_paste", false, t.notesButton(), t.notesButtonHint()),
        block("mic", false, t.voiceButton(), t.voiceButtonHint()),
        block("note_add", false, t.textNoteButton(), t.textNoteButtonHint()),
        ui::Text(t.helpButtonsFooter(), {.style = styles.bodySmall}),
    };
    // The column takes only the height of its children, and the dialog scrolls when they do not
    // fit. The button's callback holds its own copy of `close_` and does not refer back to this
    // widget.
    return ui::AlertDialog(
        {.title = ui::Text(t.helpTitle()),
         .content = ui::Column(ui::FlexArgs{.children = std::move(content),
                                            .crossAxisAlignment = ui::CrossAxisAlignment::start,
                                            .mainAxisSize = ui::MainAxisSize::min}),
         .actions = {ui::TextButton(
             {.onPressed = [close = close_] { close(true); }, .child = ui::Text(t.helpClose())})},
         .scrollable = true,
         .key = ui::Key("how-it-works")});
  }

 private:
  ui::Close<bool> close_;
};

}  // namespace

ui::WidgetPtr HowItWorksDialog(ui::Close<bool> close) {
  return std::make_shared<HowItWorks>(std::move(close));
}

// The builder receives `close` by reference; HowItWorksDialog takes it by value, so the widget
// keeps a copy of its own.
ui::Task<std::optional<bool>> showHowItWorks(ui::BuildContext& context) {
  return ui::showDialog<bool>(context, [](ui::BuildContext&, const ui::Close<bool>& close) {
    return HowItWorksDialog(close);
  });
}

}  // namespace app
