/*
 * Lays out the quick settings page as one column: routing controls, the file server panel, four
 * floating button switches and a row leading to the ignore rules. The switches share
 * buttonSwitch(), which takes the provider to show and change plus the texts as member pointers. A
 * tap saves through the provider's notifier, and the changed value comes back through watch() to
 * redraw the row.
 */
#include "app/features/quick_settings/quick_settings_screen.h"

#include "app/features/fileserver/file_server_content.h"
#include "app/features/premium/account_menu_button.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/floating_button_providers.h"
#include "app/features/routing/routing_quick_controls.h"
#include "app/l10n/app_localizations.h"
#include "app/startup_services.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/router/router.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

using Text = std::string (AppLocalizations::*)() const;

// One floating button's switch; only this row rebuilds when its value changes.
template <class P>
ui::WidgetPtr buttonSwitch(const P& provider, std::string icon, Text title, Text subtitle,
                           std::string key) {
  // The builder runs after this function has returned and again on later rebuilds, so it captures
  // its arguments by value.
  return ui::make<ui::Consumer>(
      [provider, icon, title, subtitle, key](ui::BuildContext& context, ui::WidgetRef& ref) {
        // Texts are looked up during the row's own build and called through the pointers, as in
        // (t.*title)(), so a rebuild picks up the current language.
        const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
        // The handler fires long after the build, so it carries a SafeContext instead of the
        // builder's context and ref, which are references.
        auto change = [page = ui::SafeContext(context), provider](bool on) {
          ui::spawnFor(page, [provider, on](ui::SafeContext c) -> ui::Task<void> {
            // Saving comes first and isn't undone: turned on without a folder, the switch stays on
            // and the message appears as well. Turning it off shows no message.
            co_await c.read(provider.notifier())->set(on);
            // A button saves into the slot's folder: without one it has nowhere to save and
            // the user hears why.
            const auto& slot = c.read(activeSlotIdProvider);
            // Read after the await, so the folder checked is that of the slot active once the save
            // is done.
            if (on && c.read(slotFilesProvider)->sharedFolder(slot).empty()) {
              c.showMessage(c.texts<AppLocalizations>().fbNoFolder());
            }
          });
        };
        return ui::SwitchListTile({.title = ui::Text((t.*title)()),
                                   .subtitle = ui::Text((t.*subtitle)()),
                                   .secondary = ui::Icon({.name = icon}),
                                   .value = ref.watch(provider),
                                   .onChanged = std::move(change),
                                   .key = ui::Key(key)});
      });
}

}  // namespace

ui::WidgetPtr QuickSettingsScreen::build(ui::BuildContext& context) const {
  const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
  // The order here is the order on screen, and the page's test checks it by the titles. The same
  // test finds the rows by their qs- keys, so a renamed key has to change there too.
  ui::Widgets rows{
      ui::make<RoutingQuickControls>(),
      ui::Padding(ui::EdgeInsets::symmetric(0, 16), ui::Divider()),
      ui::make<FileServerContent>(),
      ui::Padding(ui::EdgeInsets::symmetric(0, 16), ui::Divider()),
      buttonSwitch(screenshotButtonProvider, "screenshot_monitor",
                   &AppLocalizations::qsScreenshotButton, &AppLocalizations::qsScreenshotButtonDesc,
                   "qs-screenshot"),
      buttonSwitch(notesButtonProvider, "content_paste", &AppLocalizations::notesButton,
                   &AppLocalizations::notesButtonDesc, "qs-notes"),
      buttonSwitch(voiceButtonProvider, "mic", &AppLocalizations::voiceButton,
                   &AppLocalizations::voiceButtonDesc, "qs-voice"),
      buttonSwitch(textNoteButtonProvider, "note_add", &AppLocalizations::textNoteButton,
                   &AppLocalizations::textNoteButtonDesc, "qs-text-note"),
      ui::Divider(),
      ui::ListTile({.leading = ui::Icon({.name = "rule_folder"}),
                    .title = ui::Text(t.fsIgnoreRules()),
                    .subtitle = ui::Text(t.fsIgnoreRulesDesc()),
                    .onTap = [page = ui::SafeContext(context)] { page.push("/ignore-rules"); },
                    .key = ui::Key("qs-ignore-rules")}),
  };
  // The column takes its minimum height because a scroll view sets no limit it could fill. Rows
  // stretch to the column's width, at most 640: with 1000 available, Center splits the remaining
  // 360 into margins of 180.
  return ui::Scaffold(
      {.appBar = ui::AppBar(
           {.title = ui::Text(t.routingQuickSettingsTitle()), .actions = {AccountMenuButton()}}),
       .body = ui::SafeArea(ui::SingleChildScrollView(
           {.child = ui::Center(ui::ConstrainedBox(
                {.maxWidth = 640},
                ui::Column(ui::FlexArgs{.children = std::move(rows),
                                        .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                        .mainAxisSize = ui::MainAxisSize::min}))),
            .padding = ui::EdgeInsets{0, 16, 0, 16}})),
       .key = ui::Key("page:/quick-settings")});
}

}  // namespace app
