#include "ui/overlay/dialogs.h"

#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/text.h"

namespace ui {

namespace {

Route::BuildFn wrap(const char* kind, Route::BuildFn builder) {
  return [kind, builder = std::move(builder)](BuildContext& context) -> WidgetPtr {
    return PrimitiveBuilder(kind).child(builder(context));
  };
}

class PopupMenuButtonWidget : public StatelessWidget {
 public:
  explicit PopupMenuButtonWidget(PopupMenuButtonArgs args)
      : StatelessWidget(args.key), args(std::move(args)) {}
  WidgetPtr build(BuildContext& context) const override {
    BuildContext* ctx = &context;
    auto itemBuilder = args.itemBuilder;
    auto onSelected = args.onSelected;
    return IconButton(
        {.onPressed =
             [ctx, itemBuilder, onSelected] {
               auto rect = ctx->rect().value_or(Rect{});
               auto future = showMenuAny(*ctx, {rect.x, rect.bottom()}, itemBuilder());
               future.whenComplete([future, onSelected] {
                 if (future.hasError()) return;
                 std::any value = future.await_resume();
                 if (value.has_value() && onSelected) onSelected(std::any_cast<int>(value));
               });
             },
         .child = nullptr,
         .icon = args.icon ? args.icon : Icon({.name = "more_vert"}),
         .tooltip = args.tooltip});
  }
  PopupMenuButtonArgs args;
};

}  // namespace

Future<std::any> showDialogAny(BuildContext& context, Route::BuildFn builder,
                               DialogOptions options) {
  auto route = std::make_shared<Route>(RouteKind::dialog, std::move(builder));
  route->barrierDismissible = options.barrierDismissible;
  route->props.set("barrierColor", std::int64_t(0x8A000000));
  return Navigator::of(context, options.useRootNavigator).push(route);
}

Future<std::any> showModalBottomSheetAny(BuildContext& context, Route::BuildFn builder,
                                         SheetOptions options) {
  auto route = std::make_shared<Route>(RouteKind::sheet, wrap("sheet", std::move(builder)));
  route->barrierDismissible = options.isDismissible;
  route->props.set("barrierColor", std::int64_t(0x8A000000));
  route->props.set("dragHandle", options.showDragHandle);
  route->props.set("scrollControlled", options.scrollControlled);
  route->props.set("maxHeightFraction",
                   options.maxHeightFraction.value_or(options.scrollControlled ? 1.0 : 0.5));
  if (options.draggable) {
    auto [min, initial, max] = *options.draggable;
    route->props.set("draggable", List{min, initial, max});
  }
  return Navigator::of(context, options.useRootNavigator).push(route);
}

Future<std::any> showMenuAny(BuildContext& context, Offset position,
                             std::vector<MenuEntry> entries) {
  auto route = std::make_shared<Route>(RouteKind::menu, [entries](BuildContext& c) -> WidgetPtr {
    BuildContext* ctx = &c;
    PrimitiveBuilder menu("menu");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const MenuEntry& e = entries[i];
      if (e.divider) {
        menu.child(Divider());
        continue;
      }
      PrimitiveBuilder item("menuItem");
      item.prop("enabled", e.enabled).child(Text(e.label), "label");
      if (!e.icon.empty()) item.prop("icon", e.icon);
      if (e.enabled) {
        int index = int(i);
        auto choose = [ctx, index] { Navigator::pop(*ctx, index); };
        item.focus(nullptr, true)
            .on(EventKind::tap, [choose](const InputEvent&) { choose(); })
            .activate(choose);
      }
      menu.child(item.build());
    }
    return menu;
  });
  route->props.set("position", List{position.x, position.y});
  return Navigator::of(context, true).push(route);
}

WidgetPtr PopupMenuButton(PopupMenuButtonArgs args) {
  return make<PopupMenuButtonWidget>(std::move(args));
}

WidgetPtr AlertDialog(AlertDialogArgs a) {
  return PrimitiveBuilder("alertDialog", std::move(a.key))
      .propIf(a.scrollable, "scrollable", true)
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
  std::vector<WidgetPtr> content{Text(a.applicationName)};
  if (!a.applicationVersion.empty()) content.push_back(Text(a.applicationVersion));
  for (auto& c : a.children) content.push_back(c);
  std::string close = a.closeLabel;
  return builder([a = std::move(a), content, close](BuildContext& context) {
    BuildContext* ctx = &context;
    return AlertDialog({.icon = a.applicationIcon,
                        .content = Column({.children = content, .mainAxisSize = MainAxisSize::min}),
                        .actions = {TextButton(
                            {.onPressed = [ctx] { Navigator::pop(*ctx); }, .child = Text(close)})},
                        .scrollable = true});
  });
}

}  // namespace ui
