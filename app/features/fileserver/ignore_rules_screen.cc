/*
 * Shows the ignore rules of the served folder in a text field and writes them back on request. The
 * state begins with a spinner; after the first frame `load` takes the folder's path and text, and
 * `build` then shows either the editor or a notice that no folder is chosen. `save` runs as a
 * spawned task and reports its outcome in a message, with `saving_` blocking a second save until
 * it ends.
 */
#include "app/features/fileserver/ignore_rules_screen.h"

#include "app/features/fileserver/active_file_server.h"
#include "app/features/fileserver/ignore_rules_file.h"
#include "app/features/premium/account_menu_button.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

class IgnoreRulesScreenState : public ui::ConsumerState<IgnoreRulesScreen> {
 public:
  void initState() override {
    // Tabs would turn into patterns nobody meant; typed or pasted, they go.
    field_.addListener([this] {
      const std::string& text = field_.text();
      // This return also ends the matter if `setText` below calls the listener again: the cleaned
      // text holds no tab. "a\tb" becomes "ab" in one round.
      if (text.find('\t') == std::string::npos) return;
      std::string clean;
      for (char c : text) {
        if (c != '\t') clean += c;
      }
      field_.setText(clean);
    });
    // Loading waits until a frame has been posted, so `build` must cope with a state that has
    // neither path nor text yet.
    ui::addPostFrameCallback(*this, [this] { load(); });
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    const auto& theme = ui::Theme::of(context);
    ui::WidgetPtr body;
    // The order of the tests matters: `root_` is empty before loading as well, and the notice
    // about a missing folder would show too early.
    if (!loaded_) {
      body = ui::Center(ui::CircularProgressIndicator());
    } else if (root_.empty()) {
      body = ui::Center(
          ui::Padding(ui::EdgeInsets::all(24),
                      ui::Text(t.fsIgnoreRulesNoFolder(), {.textAlign = ui::TextAlign::center})));
    } else {
      ui::TextStyle mono{.fontSize = 13, .fontFamily = "monospace"};
      body = ui::Padding(
          ui::EdgeInsets{16, 12, 16, 88},
          ui::Column(ui::FlexArgs{
              .children =
                  {ui::Text(t.fsIgnoreRulesHint(),
                            {.style = ui::TextStyle{.fontSize = 12,
                                                    .color = theme.colorScheme.onSurfaceVariant}}),
                   ui::Gap(8),
                   ui::Expanded(ui::TextField({.controller = &field_,
                                               .hint = t.fsIgnoreRulesPlaceholder(),
                                               .keyboard = ui::KeyboardKind::multiline,
                                               .minLines = 1,
                                               .maxLines = std::nullopt,
                                               .style = mono,
                                               .key = ui::Key("ignore-rules-field")}))},
              .crossAxisAlignment = ui::CrossAxisAlignment::stretch}));
    }
    ui::WidgetPtr fab;
    // Without a folder there is nowhere to save, so the button is left out. While a save runs it
    // stays in view with a spinner and an empty handler.
    if (loaded_ && !root_.empty()) {
      fab = ui::FloatingActionButton(
          {.onPressed = saving_ ? std::function<void()>() : [this] { save(); },
           .child = ui::Text(t.serversSave()),
           .icon = saving_
                       ? ui::SizedBox(18.0, 18.0, ui::CircularProgressIndicator({.strokeWidth = 2}))
                       : ui::Icon({.name = "save"}),
           .key = ui::Key("ignore-rules-save")});
    }
    return ui::Scaffold({.appBar = ui::AppBar({.title = ui::Text(t.fsIgnoreRules()),
                                               .actions = {AccountMenuButton()}}),
                         .body = std::move(body),
                         .floatingActionButton = std::move(fab)});
  }

 private:
  void load() {
    // Taken once: a slot switch while the editor is open still saves where it loaded from.
    root_ = ref().read(activeFileServerProvider).config.rootPath;
    if (!root_.empty()) field_.setText(loadIgnoreRules(root_));
    // Set even when there is no folder, since the spinner would otherwise never give way to the
    // notice. It comes after the text is in the field, so the editor first appears filled.
    setState([this] { loaded_ = true; });
  }

  void save() {
    // `saving_` is raised before the task is spawned, so a second call that arrives before the
    // task has run stops here.
    if (root_.empty() || saving_) return;
    setState([this] { saving_ = true; });
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      const auto& t = c.texts<AppLocalizations>();
      try {
        saveIgnoreRules(root_, field_.text());
        c.showMessage(t.fsIgnoreRulesSaved());
      } catch (const std::exception&) {
        c.showMessage(t.fsIgnoreRulesSaveError());
      }
      setState([this] { saving_ = false; });
      co_return;
    });
  }

  // Empty until `load` has run, and after it when no folder is chosen; `loaded_` tells the two
  // apart.
  std::string root_;
  bool loaded_ = false;
  bool saving_ = false;
  ui::TextEditingController field_;
};

}  // namespace

std::unique_ptr<ui::StateBase> IgnoreRulesScreen::createState() const {
  return std::make_unique<IgnoreRulesScreenState>();
}

}  // namespace app
