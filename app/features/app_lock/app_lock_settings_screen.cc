/*
 * Builds the lock settings list from the controller's state and runs the dialogs that its rows
 * open. Flipping the switch or tapping the change row starts a coroutine tied to the screen, which
 * awaits a PIN from a dialog and hands it to the controller. The rows keep no copy of a setting:
 * the controller's state is watched, and its change rebuilds the page. Turning the lock on and
 * changing the PIN share one path, while turning it off goes through the current PIN.
 */
#include "app/features/app_lock/app_lock_settings_screen.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/routing/auto_eligibility.h"
#include "app/features/app_lock/app_lock_controller.h"
#include "app/l10n/app_localizations.h"
#include "ui/focus/focus_node.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/overlay/dialogs.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/stateful_builder.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

// Minutes, in the order of the dropdown: item i stands for kTimeouts[i], so index 3 means 15
// minutes. The entries, the selected index and the change handler all rely on this order. 0 means
// no idle timeout.
constexpr int kTimeouts[] = {0, 1, 5, 15, 60};

// The short wording for the dropdown. It differs from timeoutLabel only at 0, where the row's
// subtitle has a longer hint.
std::string timeoutEntry(const AppLocalizations& t, int minutes) {
  if (minutes == 0) return t.privTimeoutNever();
  if (minutes == 60) return t.privTimeoutHour();
  return t.privTimeoutMin(minutes);
}

// Takes plain pointers, so the caller has to keep the controller and the focus node alive as long
// as the field. Both dialogs do so by capturing shared pointers in their builders. A null focus
// means the caller has no need to move the focus there itself.
ui::WidgetPtr pinField(ui::TextEditingController* field, ui::FocusNode* focus, std::string label,
                       bool autofocus, std::function<void(const std::string&)> onSubmitted,
                       ui::Key key) {
  return ui::TextField({.controller = field,
                        .focusNode = focus,
                        .label = std::move(label),
                        .obscure = true,
                        .autofocus = autofocus,
                        .onSubmitted = std::move(onSubmitted),
                        .key = std::move(key)});
}

// Cancel, and a filled button that submits.
std::vector<ui::WidgetPtr> dialogActions(const AppLocalizations& t,
                                         const ui::Close<std::string>& close,
                                         std::function<void()> submit, std::string label,
                                         ui::Key key) {
  // Cancel dismisses without a value, which the awaiting coroutine sees as an empty optional,
  // distinct from an empty string.
  return {ui::TextButton(
              {.onPressed = [close] { close.dismiss(); }, .child = ui::Text(t.miscCancel())}),
          ui::FilledButton({.onPressed = std::move(submit),
                            .child = ui::Text(std::move(label)),
                            .key = std::move(key)})};
}

// Asks for a new PIN twice; the trimmed PIN, or none when cancelled.
ui::Task<std::optional<std::string>> askForPin(ui::SafeContext c) {
  const auto& t = c.texts<AppLocalizations>();
  // Made outside the builder, so a rebuild that shows an error keeps the typed text and the focus
  // node.
  auto first = std::make_shared<ui::TextEditingController>();
  auto second = std::make_shared<ui::TextEditingController>();
  auto secondFocus = std::make_shared<ui::FocusNode>("app-lock-pin-again");
  auto answer = c.showDialog<std::string>(
      [&t, first, second, secondFocus](ui::BuildContext&, const ui::Close<std::string>& close) {
        // The dialog's only local state is the error text, empty at first. Setting it rebuilds the
        // content with the message under the fields.
        return ui::StatefulBuilder<std::optional<std::string>>(
            std::nullopt,
            [&t, first, second, secondFocus, close](
                ui::BuildContext& context, ui::LocalState<std::optional<std::string>>& error) {
              // The blank check has to come first: two fields of spaces both trim to "" and would
              // pass as equal. Both sides are trimmed before they are compared, so " 1234" and
              // "1234  " match and the dialog closes with "1234". A refusal returns without
              // calling close, which leaves the dialog open for another try.
              auto submit = [&t, &error, first, second, close] {
                auto pin = trimBlanks(first->text());
                if (pin.empty()) return error.set(t.privPinEmpty());
                if (pin != trimBlanks(second->text())) return error.set(t.privPinMismatch());
                close(pin);
              };
              const auto& theme = ui::Theme::of(context);
              // Submitting the first field only moves the focus to the second; submitting the
              // second does the same as the save button.
              ui::Widgets content{
                  pinField(
                      first.get(), nullptr, t.privPinNew(), true,
                      [secondFocus](const std::string&) { secondFocus->requestFocus(); },
                      ui::Key("app-lock-new-pin")),
                  pinField(
                      second.get(), secondFocus.get(), t.privPinRepeat(), false,
                      [submit](const std::string&) { submit(); }, ui::Key("app-lock-pin-again")),
                  ui::Text(t.privLockNote(), {.style = theme.textTheme.bodySmall})};
              if (*error) {
                auto style = theme.textTheme.bodySmall;
                style.color = theme.colorScheme.error;
                content.push_back(ui::Text(**error, {.style = style}));
              }
              return ui::AlertDialog({.title = ui::Text(t.privPinChange()),
                                      .content = ui::Column(ui::FlexArgs{
                                          .children = std::move(content),
                                          .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                          .mainAxisSize = ui::MainAxisSize::min,
                                          .spacing = 12}),
                                      .actions = dialogActions(t, close, submit, t.serversSave(),
                                                               ui::Key("app-lock-save-pin"))});
            });
      });
  co_return co_await std::move(answer);
}

// Asks for the current PIN before the lock goes off; the trimmed text, or none.
ui::Task<std::optional<std::string>> askForCurrentPin(ui::SafeContext c) {
  const auto& t = c.texts<AppLocalizations>();
  auto field = std::make_shared<ui::TextEditingController>();
  auto answer = c.showDialog<std::string>(
      [&t, field](ui::BuildContext&, const ui::Close<std::string>& close) {
        // Blank input is not refused here: it closes the dialog with "", which is a value and not
        // a cancel, so it reaches removePin like any other entry.
        auto submit = [field, close] { close(trimBlanks(field->text())); };
        return ui::AlertDialog(
            {.title = ui::Text(t.privLockOffTitle()),
             .content = pinField(
                 field.get(), nullptr, t.privPinCurrent(), true,
                 [submit](const std::string&) { submit(); }, ui::Key("app-lock-current-pin")),
             .actions =
                 dialogActions(t, close, submit, t.privTurnOff(), ui::Key("app-lock-turn-off"))});
      });
  co_return co_await std::move(answer);
}

// The current PIN is not asked for: the app is unlocked while this page shows.
ui::Task<void> storeNewPin(ui::SafeContext c, std::shared_ptr<AppLockController> controller) {
  auto pin = co_await askForPin(c);
  // A cancelled dialog ends the flow before the controller is touched, so an existing PIN stays as
  // it was.
  if (!pin) co_return;
  auto stored = ui::runToEnd(controller->setPin(*pin));
  co_await stored;
}

class Screen : public ui::ConsumerWidget {
 public:
  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    // Watched, so that a new state rebuilds the rows. The controller itself is only read, since it
    // is needed just for the callbacks to call.
    const auto& lock = ref.watch(appLockControllerProvider);
    auto controller = ref.read(appLockControllerProvider.notifier());
    // The switch shows lock.hasPin and not the position that was tapped. A cancelled dialog or a
    // wrong PIN therefore leaves it where it was, and it moves only once the controller's state
    // has changed.
    auto toggle = [owner = ui::SafeContext(context), controller](bool on) {
      ui::spawnFor(owner, [controller, on](ui::SafeContext c) -> ui::Task<void> {
        if (on) co_return co_await storeNewPin(c, controller);
        auto pin = co_await askForCurrentPin(c);
        if (!pin) co_return;
        auto removed = ui::runToEnd(controller->removePin(*pin));
        // A false result means the PIN did not fit and the lock stays on, so the user is told.
        // Success needs no message, as the rebuilt page shows it.
        if (!co_await removed) c.showMessage(c.texts<AppLocalizations>().privPinWrong());
      });
    };
    ui::Widgets rows{ui::SwitchListTile(
        {.title = ui::Text(t.privLockOn()),
         .subtitle = ui::Text(lock.hasPin ? t.privLockOnHintActive() : t.privLockNote()),
         .value = lock.hasPin,
         .onChanged = toggle,
         .key = ui::Key("app-lock-switch")})};
    // These rows act on an existing PIN, so they appear and vanish together with it.
    if (lock.hasPin) {
      auto changePin = ui::asyncCallback(
          context, [controller](ui::SafeContext c) { return storeNewPin(c, controller); });
      std::vector<std::string> entries;
      for (int minutes : kTimeouts) entries.push_back(timeoutEntry(t, minutes));
      auto at = std::find(std::begin(kTimeouts), std::end(kTimeouts), lock.timeoutMinutes);
      // A stored timeout of 5 selects index 2. A value that is not among the choices, such as 30,
      // selects nothing in the dropdown, while the subtitle still names it through timeoutLabel.
      std::optional<int> selected;
      if (at != std::end(kTimeouts)) selected = int(at - std::begin(kTimeouts));
      rows.push_back(ui::ListTile({.leading = ui::Icon({.name = "password"}),
                                   .title = ui::Text(t.privPinChange()),
                                   .trailing = ui::Icon({.name = "chevron_right"}),
                                   .onTap = changePin,
                                   .key = ui::Key("app-lock-change")}));
      rows.push_back(ui::ListTile(
          {.leading = ui::Icon({.name = "timer"}),
           .title = ui::Text(t.privTimeout()),
           .subtitle = ui::Text(timeoutLabel(t, lock.timeoutMinutes)),
           .trailing = ui::Dropdown(
               {.items = std::move(entries),
                .selected = selected,
                .onChanged =
                    [controller](int i) { ui::spawn(controller->setTimeout(kTimeouts[i])); },
                .key = ui::Key("app-lock-timeout")}),
           .key = ui::Key("app-lock-timeout-row")}));
      rows.push_back(ui::ListTile({.leading = ui::Icon({.name = "lock"}),
                                   .title = ui::Text(t.privLockNow()),
                                   .onTap = [controller] { controller->lock(); },
                                   .key = ui::Key("app-lock-now")}));
    }
    // The item builder holds its own copy of the rows, because it can be called after build has
    // returned and the local vector is gone.
    return ui::Scaffold({.appBar = ui::AppBar({.title = ui::Text(t.privLockCaption())}),
                         .body = ui::ListViewSeparated(
                             {.itemCount = int(rows.size()),
                              .itemBuilder = [rows](ui::BuildContext&, int i) { return rows[i]; }},
                             [](ui::BuildContext&, int) { return ui::Divider(); })});
  }
};

}  // namespace

// Accepts any number of minutes, not just the choices in kTimeouts, since it describes whatever
// the state holds.
std::string timeoutLabel(const AppLocalizations& t, std::int64_t minutes) {
  if (minutes == 0) return t.privTimeoutNeverHint();
  if (minutes == 60) return t.privTimeoutHour();
  return t.privTimeoutMin(minutes);
}

ui::WidgetPtr AppLockSettingsScreen() { return std::make_shared<Screen>(); }

}  // namespace app
