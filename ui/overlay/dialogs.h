#pragma once

// Dialogs, bottom sheets and menus: routes over the page, each ending with the value its
// content closed it with, or none when dismissed (barrier tap, back, Escape). The builder
// gets `close`, which ends that very route with a value of the awaited type.
//
//   std::optional<bool> sure = co_await ui::showDialog<bool>(
//       context, [](ui::BuildContext&, const ui::Close<bool>& close) {
//         return ui::AlertDialog({.title = ui::Text("Delete?"),
//                                 .actions = {ui::TextButton({.onPressed = [close] { close(true);
//                                 },
//                                                             .child = ui::Text("Delete")})}});
//       });
//   if (co_await ui::confirm(context, {.title = "Delete?", .confirmLabel = "Delete"})) …
//
// The route is pushed at the call, so the context is not needed once the call returns.
//
// Kinds and props:
//   "alertDialog"  scrollable, background; places "icon", "title", "content", "actions"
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
// Pushes a dialog route made elsewhere; ends with the route's result.
Future<std::any> pushDialog(BuildContext& context, RoutePtr route, DialogOptions options = {});
template <class T>
Task<std::optional<T>> showDialog(BuildContext& context, TypedBuildFn<T> builder,
                                  DialogOptions options = {}) {
  return resultAs<T>(
      pushDialog(context, typedRoute<T>(RouteKind::dialog, std::move(builder)), options));
}

// A yes/no question. True only when the confirming button was pressed; cancelling, the
// barrier, back and Escape all answer false.
struct ConfirmArgs {
  std::string title;
  std::string message;
  std::string confirmLabel = "OK";
  std::string cancelLabel = "Cancel";
  bool barrierDismissible = true;
};
Task<bool> confirm(BuildContext& context, ConfirmArgs args);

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
// Pushes a sheet route made elsewhere, with the sheet's props.
Future<std::any> pushSheet(BuildContext& context, RoutePtr route, SheetOptions options = {});
template <class T>
Task<std::optional<T>> showModalBottomSheet(BuildContext& context, TypedBuildFn<T> builder,
                                            SheetOptions options = {}) {
  auto route = typedRoute<T>(
      RouteKind::sheet, [builder = std::move(builder)](BuildContext& c, const Close<T>& close) {
        return PrimitiveBuilder("sheet").child(builder(c, close)).build();
      });
  return resultAs<T>(pushSheet(context, std::move(route), options));
}

// One entry of a menu, standing for `value`.
template <class T>
struct MenuItem {
  T value;
  std::string label;
  std::string icon;
  bool enabled = true;
  bool dividerAbove = false;  // a line between this entry and the one before
};

struct MenuEntry {
  std::string label;
  std::string icon;
  bool enabled = true;
  bool dividerAbove = false;
};
// A menu at a window position, ending with the index of the chosen entry.
Future<std::any> showMenuAt(BuildContext& context, Offset position, std::vector<MenuEntry> entries);

template <class T>
Task<std::optional<T>> showMenu(BuildContext& context, Offset position,
                                std::vector<MenuItem<T>> items) {
  std::vector<MenuEntry> entries;
  for (const auto& item : items) {
    entries.push_back({item.label, item.icon, item.enabled, item.dividerAbove});
  }
  auto chosen = resultAs<int>(showMenuAt(context, position, std::move(entries)));
  return
      [](Task<std::optional<int>> index, std::vector<MenuItem<T>> items) -> Task<std::optional<T>> {
        std::optional<int> i = co_await std::move(index);
        if (!i) co_return std::nullopt;
        co_return items[std::size_t(*i)].value;
      }(std::move(chosen), std::move(items));
}

// A button that opens a menu under itself and hands the chosen item's value to onSelected,
// while the button is still in the tree.
template <class T>
struct PopupMenuButtonArgs {
  std::function<std::vector<MenuItem<T>>()> itemBuilder;
  std::function<void(const T&)> onSelected;
  WidgetPtr icon;
  std::string tooltip;
  Key key;
};

struct MenuButtonArgs {
  std::function<std::vector<MenuEntry>()> entries;
  std::function<void(int)> onChosen;
  WidgetPtr icon;
  std::string tooltip;
  Key key;
};
WidgetPtr MenuButton(MenuButtonArgs args);

template <class T>
WidgetPtr PopupMenuButton(PopupMenuButtonArgs<T> args) {
  // The items of the open menu, for mapping the chosen index back to its value.
  auto shown = std::make_shared<std::vector<MenuItem<T>>>();
  auto itemBuilder = std::move(args.itemBuilder);
  auto onSelected = std::move(args.onSelected);
  return MenuButton(
      {.entries =
           [shown, itemBuilder] {
             *shown = itemBuilder();
             std::vector<MenuEntry> entries;
             for (const auto& item : *shown) {
               entries.push_back({item.label, item.icon, item.enabled, item.dividerAbove});
             }
             return entries;
           },
       .onChosen =
           [shown, onSelected](int index) {
             if (onSelected && index >= 0 && std::size_t(index) < shown->size()) {
               onSelected((*shown)[std::size_t(index)].value);
             }
           },
       .icon = std::move(args.icon),
       .tooltip = std::move(args.tooltip),
       .key = std::move(args.key)});
}

struct AlertDialogArgs {
  WidgetPtr icon;
  WidgetPtr title;
  WidgetPtr content;
  std::vector<WidgetPtr> actions;
  bool scrollable = false;
  // The surface's colour; the theme's by default.
  std::optional<Color> background;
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
