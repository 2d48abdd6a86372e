/*
 * Shows a searchable checklist of installed applications and hands the ticked ids back through a
 * close callback. The sheet's state copies the initial ids once and edits only that copy, so the
 * caller learns of a change only when the Done button passes the copy to close. Ticks, the
 * deselect button and the search text change the state inside setState, which rebuilds the header
 * count and the filtered list together.
 */
#include "app/features/routing/app_picker_sheet.h"

#include <algorithm>
#include <memory>

#include "app/features/routing/app_icon.h"
#include "app/features/routing/installed_apps.h"
#include "app/features/routing/load_error_text.h"
#include "app/features/shell/app_shell.h"
#include "app/l10n/app_localizations.h"
#include "ui/focus/focus_node.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

class Sheet : public ui::ConsumerStatefulWidget {
 public:
  Sheet(AppIds initial, ui::Close<AppIds> close)
      : initial(std::move(initial)), close(std::move(close)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  AppIds initial;
  ui::Close<AppIds> close;
};

class SheetState : public ui::ConsumerState<Sheet> {
 public:
  void initState() override {
    // Taken once, when the state is created. Rebuilding the widget with another initial list does
    // not reset what the user has ticked since.
    selected_ = widget().initial;
    searchFocus_.onKeyEvent = arrowFocusNav;
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    ui::Widgets header{ui::Expanded(ui::Text(t.miscSelectedCount(std::int64_t(selected_.size()))))};
    if (!selected_.empty()) {
      header.push_back(
          ui::TextButton({.onPressed = [this] { setState([this] { selected_.clear(); }); },
                          .child = ui::Text(t.miscDeselectAll())}));
    }
    // The whole selection is passed, including ids that the current search hides, because the
    // query filters the rows and never selected_.
    header.push_back(ui::TextButton({.onPressed = [this] { widget().close(selected_); },
                                     .child = ui::Text(t.miscDone()),
                                     .autofocus = true,
                                     .key = ui::Key("picker-done")}));
    auto search = ui::TextField(
        {.focusNode = &searchFocus_,
         .dense = true,
         .hint = t.routingSearch(),
         .prefixIcon = ui::Icon({.name = "search"}),
         .onChanged =
             [this](const std::string& text) { setState([this, text] { query_ = text; }); },
         .key = ui::Key("picker-search")});
    return ui::Padding({16, 0, 16, 16}, ui::Column({ui::Row(std::move(header)), search, ui::Gap(8),
                                                    ui::Expanded(list(t))}));
  }

 private:
  ui::WidgetPtr list(const AppLocalizations& t) {
    const auto& apps = ref().watch(installedAppsProvider(true));
    // The error is tested before the value, so a failed load shows its message and not an endless
    // spinner. Neither error nor value means the list is still loading.
    if (apps.hasError()) return ui::Center(ui::Text(t.miscLoadFailed(loadErrorText(apps.error()))));
    if (!apps.hasValue()) {
      return ui::Center(
          ui::Column(ui::FlexArgs{.children = {ui::CircularProgressIndicator(), ui::Gap(16),
                                               ui::Text(t.miscAnalyzingApps())},
                                  .mainAxisAlignment = ui::MainAxisAlignment::center}));
    }
    auto shown = appsMatching(apps.value(), query_);
    if (shown.empty()) return ui::Center(ui::Text(t.routingNothingFound()));
    // Both callbacks hold their own copy of the filtered list, since they run after this method
    // has returned. Keying by package name keeps a row's identity when filtering moves it to
    // another index.
    return ui::ListView(
        {.itemCount = int(shown.size()),
         .itemBuilder = [this, shown](ui::BuildContext&,
                                      int i) { return row(shown[std::size_t(i)]); },
         .itemKey = [shown](int i) { return ui::Key::of(shown[std::size_t(i)].packageName); }});
  }

  ui::WidgetPtr row(const InstalledApp& app) {
    const bool ticked = std::ranges::find(selected_, app.packageName) != selected_.end();
    // The id is copied because a tap comes long after the app reference was passed in.
    auto toggle = [this, id = app.packageName](bool on) {
      setState([this, &id, on] {
        // Erasing first keeps ids unique and puts a new tick last: with {a, b}, ticking a gives
        // {b, a}, and unticking an absent id changes nothing.
        std::erase(selected_, id);
        if (on) selected_.push_back(id);
      });
    };
    return ui::ListTile({.leading = ui::Row(ui::FlexArgs{
                             .children = {ui::Checkbox({.value = ticked, .onChanged = toggle}),
                                          AppIcon(app.packageName)},
                             .mainAxisSize = ui::MainAxisSize::min}),
                         .title = ui::Text(app.appName, {.maxLines = 1, .ellipsis = true}),
                         .subtitle = ui::Text(app.packageName, {.maxLines = 1, .ellipsis = true}),
                         .onTap = [toggle, ticked] { toggle(!ticked); }});
  }

  AppIds selected_;
  std::string query_;
  ui::FocusNode searchFocus_{"picker-search"};
};

std::unique_ptr<ui::StateBase> Sheet::createState() const { return std::make_unique<SheetState>(); }

}  // namespace

ui::WidgetPtr AppPickerSheet(AppIds initiallySelected, ui::Close<AppIds> close) {
  return std::make_shared<Sheet>(std::move(initiallySelected), std::move(close));
}

}  // namespace app
