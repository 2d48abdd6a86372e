/*
 * Builds the widgets and dialogs of the server screen as free functions that keep no state of
 * their own. Values come in as arguments, and taps go back out through the callbacks the caller
 * passes. The exception is a group's open flag, which goes through the settings store:
 * storedGroupOpen reads it and StoredGroup writes it, so both need the same key. The dialog and
 * clipboard helpers are coroutines that the caller awaits for an answer or for completion.
 */
#include "app/features/myserver/my_server_widgets.h"

#include <charconv>

#include "app/core/util/text.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/l10n/app_localizations.h"
#include "platform/settings/settings_store.h"
#include "ui/clipboard/clipboard.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"

namespace app {

namespace {

// The text and color that PowerCard shows for one run state; the color is used for both the dot
// and the label.
struct StateLook {
  std::string text;
  ui::Color color;
};

// Maps a run state to its look, taking colors from the scheme so that they follow the theme. A
// value no case handles falls through to an empty text and a default color.
StateLook lookOf(SelfServerRunState run, const AppLocalizations& texts,
                 const ui::ColorScheme& scheme) {
  switch (run) {
    case SelfServerRunState::stopped:
      return {texts.myServerStateStopped(), scheme.onSurfaceVariant};
    case SelfServerRunState::starting:
    case SelfServerRunState::stopping:  // the catalogue has no text of its own for stopping
      return {texts.myServerStateStarting(), scheme.tertiary};
    case SelfServerRunState::running:
      return {texts.myServerStateRunning(), scheme.primary};
    case SelfServerRunState::failed:
      return {texts.myServerStateFailed(), scheme.error};
  }
  return {};
}

// Gives an empty string for an error no case handles, so a new enumerator needs its own case here
// or the card shows a blank line.
std::string errorText(SelfServerError error, const AppLocalizations& texts) {
  switch (error) {
    case SelfServerError::noHelper:
      return texts.myServerErrNoHelper();
    case SelfServerError::portBusy:
      return texts.myServerErrPortBusy();
    case SelfServerError::startFailed:
      return texts.myServerErrStartFailed();
    case SelfServerError::keygenFailed:
      return texts.myServerErrKeygen();
    case SelfServerError::natConflict:
      return texts.myServerErrNatConflict();
  }
  return {};
}

}  // namespace

// Stacks the optional intro, the state line, the optional error and one button into a SectionCard.
// Widget keys are the prefix plus a fixed suffix: prefix "a-" gives "a-state", "a-error",
// "a-power" and "a-power-card". Two power cards on one screen therefore need different prefixes.
ui::WidgetPtr PowerCard(ui::BuildContext& context, PowerCardArgs args) {
  const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
  const auto& theme = ui::Theme::of(context);
  const auto look = lookOf(args.run, texts, theme.colorScheme);
  ui::Widgets children;
  // The intro is null by default and is left out then, so no null child reaches the card.
  if (args.intro) children.push_back(args.intro);
  children.push_back(ui::Row(ui::FlexArgs{
      .children = {
          ui::Box({.color = look.color, .circle = true, .width = 10, .height = 10}), ui::Gap(10),
          ui::Flexible(ui::Text(look.text,
                                {.style = theme.textTheme.titleMedium.merge({.color = look.color}),
                                 .key = ui::Key(args.keyPrefix + "state")}))}}));
  // Shown whenever an error is set, whatever the run state is; clearing it is up to the owner of
  // the state.
  if (args.error) {
    children.push_back(ui::Text(errorText(*args.error, texts),
                                {.style = ui::TextStyle{.color = theme.colorScheme.error},
                                 .key = ui::Key(args.keyPrefix + "error")}));
  }
  // Only the running state offers stop. Stopped, failed, starting and stopping all show the start
  // button, and the busy flag is what blocks it during a transition.
  const bool running = args.run == SelfServerRunState::running;
  // While busy the button gets an empty callback, so a second tap can't call onStart or onStop
  // again.
  children.push_back(
      ui::FilledButton({.onPressed = args.busy ? nullptr : (running ? args.onStop : args.onStart),
                        .child = ui::Text(running ? texts.myServerStop() : texts.myServerStart()),
                        .icon = ui::Icon({.name = running ? "stop" : "play_arrow"}),
                        .key = ui::Key(args.keyPrefix + "power")}));
  return SectionCard(std::move(children), ui::Key(args.keyPrefix + "power-card"));
}

// The caller decides the first open state, normally with storedGroupOpen on the same key; this
// function only writes the flag.
ui::WidgetPtr StoredGroup(ui::BuildContext& context, std::string title, std::string storeKey,
                          bool initiallyOpen, ui::Widgets children,
                          std::function<void(bool)> onOpenChanged) {
  // The change callback below runs long after this function has returned, so it captures its own
  // copies of the store handle and the key. The key must be copied and not moved there, because
  // the widget key after it is still built from it.
  auto store = ui::ProviderScope::containerOf(context).read(sharedPreferencesProvider);
  return ui::Card({.child = ui::ExpansionTile(
                       {.title = ui::Text(std::move(title),
                                          {.style = ui::Theme::of(context).textTheme.titleMedium}),
                        .children = std::move(children),
                        .initiallyExpanded = initiallyOpen,
                        .onExpansionChanged =
                            [store, storeKey, onOpenChanged = std::move(onOpenChanged)](bool open) {
                              // The caller hears of the change first, without waiting for the
                              // write; an empty callback is allowed.
                              if (onOpenChanged) onOpenChanged(open);
                              // This callback is no coroutine and can't await, so the write is
                              // started on its own and its future dropped.
                              finishAnyway(store->setBool(storeKey, open));
                            },
                        .key = ui::Key("group:" + storeKey)}),
                   .margin = ui::EdgeInsets::symmetric(0, 6)});
}

// A stored false is returned as false; the fallback applies only when the key has no value.
bool storedGroupOpen(ui::BuildContext& context, const char* storeKey, bool fallback) {
  auto store = ui::ProviderScope::containerOf(context).read(sharedPreferencesProvider);
  return store->getBool(storeKey).value_or(fallback);
}

// Children are stretched to the card's full width, with 10 between them and 16 of padding around
// them.
ui::WidgetPtr SectionCard(ui::Widgets children, ui::Key key) {
  return ui::Card({.child = ui::Padding(ui::EdgeInsets::all(16),
                                        ui::Column(ui::FlexArgs{
                                            .children = std::move(children),
                                            .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                            .spacing = 10})),
                   .margin = ui::EdgeInsets::symmetric(0, 6),
                   .key = std::move(key)});
}

// An empty onTap makes a read-only row: the edit icon is left out, so the user sees no sign of an
// action.
ui::WidgetPtr SettingRow(std::string title, std::string value, std::function<void()> onTap,
                         ui::Key key) {
  // The fields are evaluated in the order written, so the icon's test of onTap must stay ahead of
  // the move that empties it.
  return ui::ListTile({.title = ui::Text(std::move(title)),
                       .subtitle = ui::Text(std::move(value)),
                       .trailing = onTap ? ui::Icon({.name = "edit", .size = 18}) : nullptr,
                       .onTap = std::move(onTap),
                       .key = std::move(key)});
}

// Returns bare tiles for the caller to place in a card or group. Each switch shows the value
// passed in, so the callback has to change the caller's state and lead to a rebuild.
ui::Widgets ServerSwitches(ui::BuildContext& context, bool autostart,
                           std::function<void(bool)> onAutostart, bool allowLan,
                           std::function<void(bool)> onAllowLan, const std::string& keyPrefix) {
  const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
  return {ui::SwitchListTile({.title = ui::Text(texts.myServerAutostart()),
                              .subtitle = ui::Text(texts.myServerAutostartDesc()),
                              .value = autostart,
                              .onChanged = std::move(onAutostart),
                              .key = ui::Key(keyPrefix + "autostart")}),
          ui::SwitchListTile({.title = ui::Text(texts.myServerAllowLan()),
                              .subtitle = ui::Text(texts.myServerAllowLanDesc()),
                              .value = allowLan,
                              .onChanged = std::move(onAllowLan),
                              .key = ui::Key(keyPrefix + "allow-lan")})};
}

ui::WidgetPtr SmallText(ui::BuildContext& context, std::string text, std::optional<ui::Color> color,
                        ui::Key key) {
  auto style = ui::Theme::of(context).textTheme.bodySmall;
  // The style is a copy, so the override touches this text alone; without a color the theme's own
  // stays.
  if (color) style.color = color;
  return ui::Text(std::move(text), {.style = style, .key = std::move(key)});
}

// The message comes after the await, so a copy that throws shows no confirmation. Any message
// still on screen is hidden first, so that repeated copies don't queue up.
ui::Task<void> copyWithMessage(ui::SafeContext c, std::string text) {
  auto clipboard = c.read(clipboardProvider);
  auto copied = clipboard->setText(std::move(text));
  co_await std::move(copied);
  c.hideMessage();
  c.showMessage(c.texts<AppLocalizations>().myServerCopied());
}

ui::Task<std::optional<std::string>> showTextDialog(ui::SafeContext c, TextDialogArgs args) {
  const auto& texts = c.texts<AppLocalizations>();
  // The text field takes only a raw pointer, so the controller is shared: the builder and the save
  // button each hold a reference that keeps it alive while the dialog needs it.
  auto field = std::make_shared<ui::TextEditingController>(args.initial);
  // The builder may run after this statement is done, so it holds copies of the arguments and both
  // button labels.
  auto answer = c.showDialog<std::string>([field, args, cancel = texts.miscCancel(),
                                           save = texts.serversSave()](
                                              ui::BuildContext&,
                                              const ui::Close<std::string>& close) {
    // Copied rather than moved, so that the builder can run again and still find the widgets in
    // args.
    ui::Widgets content = args.above;
    content.push_back(ui::TextField({.controller = field.get(),
                                     .label = args.label,
                                     .helper = args.hint,
                                     .keyboard = args.keyboard,
                                     .maxLines = args.keyboard == ui::KeyboardKind::multiline
                                                     ? std::optional<int>(3)
                                                     : std::optional<int>(1),
                                     .filter = args.filter,
                                     .autofocus = true,
                                     .key = ui::Key("dialog-field")}));
    // Save closes with the text exactly as typed, untrimmed and possibly empty; cancel dismisses
    // without a value. An empty string is therefore a different answer from none.
    return ui::AlertDialog(
        {.title = ui::Text(args.title),
         .content = ui::Column(ui::FlexArgs{.children = std::move(content),
                                            .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                            .mainAxisSize = ui::MainAxisSize::min,
                                            .spacing = 12}),
         .actions = {
             ui::TextButton({.onPressed = [close] { close.dismiss(); }, .child = ui::Text(cancel)}),
             ui::FilledButton({.onPressed = [close, field] { close(field->text()); },
                               .child = ui::Text(save),
                               .key = ui::Key("dialog-save")})}});
  });
  co_return co_await std::move(answer);
}

// Accepts a leading minus but no plus, since from_chars takes none, and does no range check. "-5"
// gives -5, so a caller that needs a port must test the limits itself.
std::optional<long long> parsePlainNumber(const std::string& text) {
  const auto trimmed = trimText(text);
  long long value = 0;
  const char* end = trimmed.data() + trimmed.size();
  auto [at, error] = std::from_chars(trimmed.data(), end, value);
  // All of the text must be consumed: "80a" parses 80 but stops at the "a", so the result is none.
  // Twenty nines overflow long long, which sets the error and gives none as well.
  if (trimmed.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

// The caller words the yes button to fit the action, while the cancel label comes from the
// catalogue.
ui::Task<bool> askYesNo(ui::SafeContext c, std::string title, std::string message,
                        std::string yes) {
  auto sure = c.confirm({.title = std::move(title),
                         .message = std::move(message),
                         .confirmLabel = std::move(yes),
                         .cancelLabel = c.texts<AppLocalizations>().miscCancel()});
  co_return co_await std::move(sure);
}

}  // namespace app
