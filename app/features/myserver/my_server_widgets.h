#pragma once

// Pieces the two halves of the own server screen share: the run state of a server with its
// start/stop button, collapsible groups whose open state is stored, text and number dialogs,
// copying with its message, and controller work that must finish.

#include <functional>
#include <optional>
#include <string>

#include "app/features/myserver/self_server_state.h"
#include "ui/loop/future.h"
#include "ui/screen/safe_context.h"
#include "ui/widgets/text.h"
#include "ui/widgets/widget.h"

namespace app {

// Work the user started on a controller or the store: it runs to its end wherever the user
// goes, and the screen may await the returned future for its own tail.
template <class T>
ui::Future<T> finishAnyway(ui::Task<T> task) {
  return ui::start(std::move(task));
}

struct PowerCardArgs {
  SelfServerRunState run = SelfServerRunState::stopped;
  std::optional<SelfServerError> error;
  bool busy = false;
  std::function<void()> onStart;
  std::function<void()> onStop;
  // Above the state line.
  ui::WidgetPtr intro;
  std::string keyPrefix;
};
// The state dot and text, the error, and start or stop.
ui::WidgetPtr PowerCard(ui::BuildContext& context, PowerCardArgs args);

// A collapsible card whose open state is written under `storeKey` on every change.
ui::WidgetPtr StoredGroup(ui::BuildContext& context, std::string title, std::string storeKey,
                          bool initiallyOpen, ui::Widgets children,
                          std::function<void(bool)> onOpenChanged);

// Reads a group flag of the store; `fallback` when absent.
bool storedGroupOpen(ui::BuildContext& context, const char* storeKey, bool fallback);

// A card with the page's margins.
ui::WidgetPtr SectionCard(ui::Widgets children, ui::Key key = {});

// A settings row: title, the value or a subtitle, and an action when tapped.
ui::WidgetPtr SettingRow(std::string title, std::string value, std::function<void()> onTap,
                         ui::Key key = {});

// The switches both servers' settings have: start with the app, and the home network.
ui::Widgets ServerSwitches(ui::BuildContext& context, bool autostart,
                           std::function<void(bool)> onAutostart, bool allowLan,
                           std::function<void(bool)> onAllowLan, const std::string& keyPrefix);

ui::WidgetPtr SmallText(ui::BuildContext& context, std::string text,
                        std::optional<ui::Color> color = std::nullopt, ui::Key key = {});

// Puts the text on the clipboard and tells the user.
ui::Task<void> copyWithMessage(ui::SafeContext c, std::string text);

struct TextDialogArgs {
  std::string title;
  std::string initial;
  std::string label;
  std::string hint;
  ui::KeyboardKind keyboard = ui::KeyboardKind::text;
  // A PCRE2 pattern the whole text must match, or none.
  std::string filter;
  ui::Widgets above;
};
// The text as typed, or none when cancelled.
ui::Task<std::optional<std::string>> showTextDialog(ui::SafeContext c, TextDialogArgs args);

// The trimmed text as a decimal integer; none for anything else.
std::optional<long long> parsePlainNumber(const std::string& text);

// Yes or no; only the yes button answers true.
ui::Task<bool> askYesNo(ui::SafeContext c, std::string title, std::string message, std::string yes);

}  // namespace app
