/*
 * Opens dialogs, sheets and menus as routes on a Navigator and builds the widgets shown in them.
 * The push functions write their options onto the route before pushing it and return the future of
 * its result. Content ends its route through the Close handle it is given. A route dismissed
 * without a value gives an empty optional, which confirm() turns into false and the menu button
 * ignores.
 */
#include "ui/overlay/dialogs.h"

#include "ui/screen/spawn_for.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/text.h"

namespace ui {

namespace {

class MenuButtonWidget : public StatelessWidget {
 public:
  explicit MenuButtonWidget(MenuButtonArgs args)
      : StatelessWidget(args.key), args(std::move(args)) {}
  WidgetPtr build(BuildContext& context) const override {
    // The press comes after this build has returned, so the handler holds a SafeContext and its
    // own copies of the callbacks instead of references to the context or to this widget.
    SafeContext button(context);
    auto entries = args.entries;
    auto onChosen = args.onChosen;
    return IconButton(
        {.onPressed =
             [button, entries, onChosen] {
               spawnFor(button, [entries, onChosen](SafeContext c) -> Task<void> {
                 Rect rect = c.context().rect().value_or(Rect{});
                 // The entries are asked for at each press, so the menu reflects the state at that
                 // moment. Its position is the button's bottom left corner: a button at x 10 whose
                 // bottom edge is at 50 opens the menu at (10, 50).
                 auto shown = showMenuAt(c.context(), {rect.x, rect.bottom()}, entries());
                 auto chosen = co_await resultAs<int>(std::move(shown));
                 // The optional is tested, not the number in it, so index 0 counts as a choice. A
                 // dismissed menu calls nothing.
                 if (chosen && onChosen) onChosen(*chosen);
               });
             },
         .child = nullptr,
         .icon = args.icon ? args.icon : Icon({.name = "more_vert"}),
         .tooltip = args.tooltip});
  }
  MenuButtonArgs args;
};

}  // namespace

Future<std::any> pushDialog(BuildContext& context, RoutePtr route, DialogOptions options) {
  // The options go onto the route before the push, so they are in place when the navigator first
  // sees it.
  route->barrierDismissible = options.barrierDismissible;
  route->props.set("barrierColor", std::int64_t(0x8A000000));
  return Navigator::of(context, options.useRootNavigator).push(std::move(route));
}

Task<bool> confirm(BuildContext& context, ConfirmArgs args) {
  auto answer = showDialog<bool>(
      context,
      [args](BuildContext&, const Close<bool>& close) {
        return AlertDialog({.title = args.title.empty() ? nullptr : Text(args.title),
                            .content = args.message.empty() ? nullptr : Text(args.message),
                            .actions = {TextButton({.onPressed = [close] { close(false); },
                                                    .child = Text(args.cancelLabel)}),
                                        FilledButton({.onPressed = [close] { close(true); },
                                                      .child = Text(args.confirmLabel)})}});
      },
      {.barrierDismissible = args.barrierDismissible});
  // showDialog() above has already pushed the route, so only the answer is still needed. It is
  // passed as a parameter, not captured, because a coroutine keeps its parameters in its own frame
  // while a lambda's captures would die with this temporary.
  return [](Task<std::optional<bool>> answer) -> Task<bool> {
    std::optional<bool> sure = co_await std::move(answer);
    // A dialog dismissed without a button has no value and counts as a no.
    co_return sure.value_or(false);
  }(std::move(answer));
}

Future<std::any> pushSheet(BuildContext& context, RoutePtr route, SheetOptions options) {
  route->barrierDismissible = options.isDismissible;
  route->props.set("barrierColor", std::int64_t(0x8A000000));
  route->props.set("dragHandle", options.showDragHandle);
  route->props.set("scrollControlled", options.scrollControlled);
  // An explicit fraction wins, even for a scroll-controlled sheet: 0.8 stays 0.8. Without one the
  // limit is 1.0 when scroll-controlled and 0.5 otherwise.
  route->props.set("maxHeightFraction",
                   options.maxHeightFraction.value_or(options.scrollControlled ? 1.0 : 0.5));
  if (options.draggable) {
    // The order in the array is min, initial, max, and the prop keeps the same order.
    auto [min, initial, max] = *options.draggable;
    route->props.set("draggable", List{min, initial, max});
  }
  return Navigator::of(context, options.useRootNavigator).push(std::move(route));
}

Future<std::any> showMenuAt(BuildContext& context, Offset position,
                            std::vector<MenuEntry> entries) {
  auto route = typedRoute<int>(
      RouteKind::menu, [entries](BuildContext&, const Close<int>& close) -> WidgetPtr {
        PrimitiveBuilder menu("menu");
        for (std::size_t i = 0; i < entries.size(); ++i) {
          const MenuEntry& e = entries[i];
          // A divider separates two entries, so the first entry never gets one even if it asks for
          // it.
          if (e.dividerAbove && i > 0) menu.child(Divider());
          PrimitiveBuilder item("menuItem");
          item.prop("enabled", e.enabled).child(Text(e.label), "label");
          if (!e.icon.empty()) item.prop("icon", e.icon);
          if (e.enabled) {
            // The index is the position in `entries`. Dividers are not counted but disabled
            // entries are, so in Copy, Delete (disabled), Rename the last one closes with 2.
            // Callers map the index back to their own list and rely on this.
            auto choose = [close, index = int(i)] { close(index); };
            // Tap and activation share one closure, so both close the menu with the same index. A
            // disabled entry gets neither these handlers nor focus.
            item.focus(nullptr, true)
                .on(EventKind::tap, [choose](const InputEvent&) { choose(); })
                .activate(choose);
          }
          menu.child(item.build());
        }
        return menu;
      });
  route->props.set("position", List{position.x, position.y});
  // Menus are pushed on the root navigator whatever the context, unlike dialogs and sheets, where
  // the options decide.
  return Navigator::of(context, true).push(route);
}

WidgetPtr MenuButton(MenuButtonArgs args) { return make<MenuButtonWidget>(std::move(args)); }

WidgetPtr AlertDialog(AlertDialogArgs a) {
  PrimitiveBuilder b("alertDialog", std::move(a.key));
  if (a.background) b.prop("background", a.background->toValue());
  return b.propIf(a.scrollable, "scrollable", true)
      .child(std::move(a.icon), "icon")
      .child(std::move(a.title), "title")
      .child(std::move(a.content), "content")
      .children(a.actions, "actions");
}

WidgetPtr SimpleDialog(SimpleDialogArgs a) {
  return PrimitiveBuilder("simpleDialog", std::move(a.key))
      .child(std::move(a.title), "title")
      .children(a.options, "options");
}

WidgetPtr SimpleDialogOption(WidgetPtr child, std::function<void()> onPressed) {
  return ListTile({.title = std::move(child), .onTap = std::move(onPressed)});
}

WidgetPtr AboutDialog(AboutDialogArgs a) {
  // The column holds the name, then the version unless it is empty, then the caller's children. It
  // is put together before `a` is moved into the builder below.
  std::vector<WidgetPtr> content{Text(a.applicationName)};
  if (!a.applicationVersion.empty()) content.push_back(Text(a.applicationVersion));
  for (auto& c : a.children) content.push_back(c);
  std::string close = a.closeLabel;
  return builder([a = std::move(a), content, close](BuildContext& context) {
    const RouteScope* scope = context.dependOn<RouteScope>();
    // Held weakly because the button belongs to the route's own content, and a strong pointer in
    // its callback could keep the route alive. Without a RouteScope above, the pointer is empty.
    std::weak_ptr<Route> shown = scope ? scope->route() : nullptr;
    return AlertDialog(
        {.icon = a.applicationIcon,
         .content = Column({.children = content, .mainAxisSize = MainAxisSize::min}),
         .actions = {TextButton(
             {.onPressed = [shown] { Close<bool>(shown).dismiss(); }, .child = Text(close)})},
         .scrollable = true});
  });
}

}  // namespace ui
