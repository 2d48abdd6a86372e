#pragma once

// Dialogs, bottom sheets and menus: routes over the page, each ending with the value its
// content popped with, or none when dismissed (barrier tap, back, Escape).
//
//   auto choice = co_await ui::showDialog<bool>(context, [](ui::BuildContext& c) {
//     return ui::AlertDialog({.title = ui::Text("Delete?"),
//                             .actions = {ui::TextButton({.onPressed = [&c] {
//                                           ui::Navigator::pop(c, true); }, …})}});
//   });
//
// Kinds and props:
//   "alertDialog"  scrollable; places "icon", "title", "content", "actions"
//   "simpleDialog" places "title", "options"
//   "sheet"        the content of a bottom sheet route (props on the route, navigator.h)
//   "menuItem"     enabled; places "leading", "label"; event tap

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/router/navigator.h"
#include "ui/widgets/layout.h"

namespace ui {

struct DialogOptions {
  bool barrierDismissible = true;
  bool useRootNavigator = true;
};
Future<std::any> showDialogAny(BuildContext& context, Route::BuildFn builder,
                               DialogOptions options = {});
template <class T>
Task<std::optional<T>> showDialog(BuildContext& context, Route::BuildFn builder,
                                  DialogOptions options = {}) {
  return resultAs<T>(showDialogAny(context, std::move(builder), options));
}

struct SheetOptions {
  bool showDragHandle = false;
  // The largest share of the window's height the sheet may take (0.5 unless scroll-controlled).
  std::optional<double> maxHeightFraction;
  bool scrollControlled = false;
  // Draggable between min and max (fractions of the height), starting at initial.
  std::optional<std::array<double, 3>> draggable;
  bool isDismissible = true;
  bool useRootNavigator = false;
};
Future<std::any> showModalBottomSheetAny(BuildContext& context, Route::BuildFn builder,
                                         SheetOptions options = {});
template <class T>
Task<std::optional<T>> showModalBottomSheet(BuildContext& context, Route::BuildFn builder,
                                            SheetOptions options = {}) {
  return resultAs<T>(showModalBottomSheetAny(context, std::move(builder), options));
}

struct MenuEntry {
  std::string label;
  std::string icon;
  bool enabled = true;
  bool divider = false;  // a line instead of an item
};
// A menu at a window position; the result is the index of the chosen entry.
Future<std::any> showMenuAny(BuildContext& context, Offset position,
                             std::vector<MenuEntry> entries);
inline Task<std::optional<int>> showMenu(BuildContext& context, Offset position,
                                         std::vector<MenuEntry> entries) {
  return resultAs<int>(showMenuAny(context, position, std::move(entries)));
}

// A button that opens a menu under itself and hands the chosen index to onSelected.
struct PopupMenuButtonArgs {
  std::function<std::vector<MenuEntry>()> itemBuilder;
  std::function<void(int)> onSelected;
  WidgetPtr icon;
  std::string tooltip;
  Key key;
};
WidgetPtr PopupMenuButton(PopupMenuButtonArgs args);

struct AlertDialogArgs {
  WidgetPtr icon;
  WidgetPtr title;
  WidgetPtr content;
  std::vector<WidgetPtr> actions;
  bool scrollable = false;
  Key key;
};
WidgetPtr AlertDialog(AlertDialogArgs args);

struct SimpleDialogArgs {
  WidgetPtr title;
  std::vector<WidgetPtr> options;
  Key key;
};
WidgetPtr SimpleDialog(SimpleDialogArgs args);
// One option of a SimpleDialog.
WidgetPtr SimpleDialogOption(WidgetPtr child, std::function<void()> onPressed);

struct AboutDialogArgs {
  std::string applicationName;
  std::string applicationVersion;
  WidgetPtr applicationIcon;
  std::vector<WidgetPtr> children;
  std::string closeLabel = "Close";
};
WidgetPtr AboutDialog(AboutDialogArgs args);

}  // namespace ui
