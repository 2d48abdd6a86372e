/*
 * Turns argument structs into primitive widgets: a PrimitiveBuilder takes the kind, the props, the
 * children by slot, the focus settings and the event handlers. Controls are enabled by having
 * their main callback, except ListTile, which has a flag of its own; a disabled control is still
 * built, but without handlers. The toggles, the slider and the selection controls keep no state:
 * they show the value passed in and report the wanted one, so the caller has to rebuild them with
 * it. Only the expansion tile and the refresh indicator have state objects here.
 */
#include "ui/widgets/controls.h"

#include "ui/loop/future.h"
#include "ui/screen/spawn_for.h"

namespace ui {

namespace {

const char* variantName(ButtonVariant v) {
  // Indexed by the enumerator's value, so the names must stay in the order of ButtonVariant, and a
  // new variant needs an entry here.
  static const char* names[] = {"filled", "tonal", "outlined", "text", "icon", "fab"};
  return names[int(v)];
}

// Moves fields out of `a`, so the caller must not use them afterwards.
WidgetPtr button(ButtonVariant variant, ButtonArgs& a) {
  // Read now, because onPressed is moved away further down and can't be tested after that.
  bool enabled = bool(a.onPressed);
  PrimitiveBuilder b("button", std::move(a.key));
  // A fab counts as extended only when it has a label child. This test, too, has to come before
  // the child is moved into its slot.
  b.prop("variant", variantName(variant))
      .propIf(variant == ButtonVariant::fab && a.child, "extended", true)
      .prop("enabled", enabled)
      .propIf(!a.tooltip.empty(), "tooltip", a.tooltip);
  // Without either colour no style prop is set at all, and with one of them the map holds only
  // that key.
  if (a.background || a.foreground) {
    Map style;
    if (a.background) style.set("background", a.background->toValue());
    if (a.foreground) style.set("foreground", a.foreground->toValue());
    b.prop("style", std::move(style));
  }
  b.child(std::move(a.icon), "icon").child(std::move(a.child), "label");
  b.focus(a.focusNode, enabled, a.autofocus);
  if (enabled) {
    auto fn = std::move(a.onPressed);
    b.on(EventKind::tap, [fn](const InputEvent&) { fn(); }).activate(fn);
  }
  return b;
}

class ExpansionTileWidget : public StatefulWidget {
 public:
  // The key is copied, not moved, since the base is initialised first and args is then moved as a
  // whole.
  explicit ExpansionTileWidget(ExpansionTileArgs args)
      : StatefulWidget(args.key), args_(std::move(args)) {}
  const ExpansionTileArgs& args() const { return args_; }
  std::unique_ptr<StateBase> createState() const override;

 private:
  ExpansionTileArgs args_;
};

class ExpansionTileState : public State<ExpansionTileWidget> {
 public:
  // Read only here, so a later widget with another initiallyExpanded does not open or close an
  // existing tile.
  void initState() override { expanded_ = widget().args().initiallyExpanded; }
  WidgetPtr build(BuildContext&) override {
    // The children are copied from the args, since the widget keeps them for further builds.
    const auto& a = widget().args();
    auto toggle = [this] {
      setState([this] { expanded_ = !expanded_; });
      // Goes through widget() when the toggle runs, so it uses the callback of the widget current
      // at that moment, not the one from the build that made the handler.
      if (widget().args().onExpansionChanged) widget().args().onExpansionChanged(expanded_);
    };
    PrimitiveBuilder b("expansionTile");
    b.prop("expanded", expanded_)
        .child(a.leading, "leading")
        .child(a.title, "title")
        .child(a.subtitle, "subtitle")
        .focus(nullptr, true)
        .on(EventKind::tap, [toggle](const InputEvent&) { toggle(); })
        .activate(toggle);
    // A closed tile leaves its children out of the built widget instead of hiding them.
    if (expanded_) b.children(a.children, "children");
    return b;
  }

 private:
  bool expanded_ = false;
};

std::unique_ptr<StateBase> ExpansionTileWidget::createState() const {
  return std::make_unique<ExpansionTileState>();
}

class RefreshWidget : public StatefulWidget {
 public:
  RefreshWidget(std::function<Task<void>()> onRefresh, WidgetPtr child, Key key)
      : StatefulWidget(std::move(key)), onRefresh(std::move(onRefresh)), child(std::move(child)) {}
  std::unique_ptr<StateBase> createState() const override;
  std::function<Task<void>()> onRefresh;
  WidgetPtr child;
};

class RefreshState : public State<RefreshWidget> {
 public:
  WidgetPtr build(BuildContext&) override {
    return PrimitiveBuilder("refresh")
        .prop("refreshing", refreshing_)
        .on(EventKind::refresh, [this](const InputEvent&) { start(); })
        .child(widget().child);
  }

 private:
  void start() {
    // A further refresh event is ignored while one is running; the flag stays set until the task
    // finishes or fails.
    if (refreshing_) return;
    setState([this] { refreshing_ = true; });
    // `refresh` is a copy made at the start, so the task does not depend on the widget keeping its
    // callback while it waits.
    spawnFor(*this, [this, refresh = widget().onRefresh](SafeContext) -> Task<void> {
      try {
        co_await refresh();
      } catch (...) {
        // Without this reset a failed refresh would leave the flag set, and start() would return
        // early from then on. The exception is then passed on.
        setState([this] { refreshing_ = false; });
        throw;
      }
      setState([this] { refreshing_ = false; });
    });
  }

  bool refreshing_ = false;
};

std::unique_ptr<StateBase> RefreshWidget::createState() const {
  return std::make_unique<RefreshState>();
}

// Makes the whole row act as the toggle. A tap reports the opposite of the value given at build
// time: a tile built with true calls onChanged(false).
WidgetPtr tile(ToggleTileArgs& a, WidgetPtr control) {
  auto onChanged = a.onChanged;
  bool value = a.value;
  // Stays empty without onChanged, so that ListTile sees no callback and does not count the row as
  // interactive.
  std::function<void()> tap;
  if (onChanged) tap = [onChanged, value] { onChanged(!value); };
  return ListTile({.leading = a.secondary,
                   .title = a.title,
                   .subtitle = a.subtitle,
                   .trailing = std::move(control),
                   .onTap = tap,
                   .dense = a.dense,
                   .enabled = bool(onChanged),
                   .focusNode = a.focusNode,
                   .key = a.key});
}

}  // namespace

// The args are taken by value, which gives button() a copy of its own to move from.
WidgetPtr FilledButton(ButtonArgs a) { return button(ButtonVariant::filled, a); }
WidgetPtr TonalButton(ButtonArgs a) { return button(ButtonVariant::tonal, a); }
WidgetPtr OutlinedButton(ButtonArgs a) { return button(ButtonVariant::outlined, a); }
WidgetPtr TextButton(ButtonArgs a) { return button(ButtonVariant::text, a); }
WidgetPtr IconButton(ButtonArgs a) { return button(ButtonVariant::icon, a); }
WidgetPtr FloatingActionButton(ButtonArgs a) { return button(ButtonVariant::fab, a); }

WidgetPtr Switch(ToggleArgs a) {
  bool enabled = bool(a.onChanged);
  PrimitiveBuilder b("switch", std::move(a.key));
  b.prop("value", a.value)
      .prop("enabled", enabled)
      .propIf(!a.tooltip.empty(), "tooltip", a.tooltip);
  b.focus(a.focusNode, enabled, a.autofocus);
  if (enabled) {
    auto fn = std::move(a.onChanged);
    bool value = a.value;
    // A bool in the event is taken as the new value; any other event value means flip. Activation
    // carries no event, so it flips the value from build time.
    b.on(EventKind::changed, [fn, value](const InputEvent& e) {
       fn(e.value.isBool() ? e.value.asBool() : !value);
     }).activate([fn, value] { fn(!value); });
  }
  return b;
}

WidgetPtr Checkbox(CheckboxArgs a) {
  bool enabled = bool(a.onChanged);
  PrimitiveBuilder b("checkbox", std::move(a.key));
  // An unset value is a third state, passed on as an empty Value and not as false.
  b.prop("value", a.value ? Value(*a.value) : Value()).prop("enabled", enabled);
  b.focus(a.focusNode, enabled);
  if (enabled) {
    auto fn = std::move(a.onChanged);
    // The fallback when the event brings no bool: false gives true, true gives false, and an unset
    // value counts as true and so also gives false.
    bool next = !a.value.value_or(true);
    b.on(EventKind::changed, [fn, next](const InputEvent& e) {
       fn(e.value.isBool() ? e.value.asBool() : next);
     }).activate([fn, next] { fn(next); });
  }
  return b;
}

WidgetPtr Radio(RadioArgs a) {
  bool enabled = bool(a.onSelected);
  PrimitiveBuilder b("radio", std::move(a.key));
  b.prop("selected", a.selected).prop("enabled", enabled).focus(a.focusNode, enabled);
  if (enabled) {
    auto fn = std::move(a.onSelected);
    b.on(EventKind::tap, [fn](const InputEvent&) { fn(); }).activate(fn);
  }
  return b;
}

WidgetPtr ListTile(ListTileArgs a) {
  bool enabled = a.enabled;
  // Separate from `enabled`: a tile without callbacks is still shown as enabled but is not offered
  // for focus. It is worked out before the callbacks are moved below.
  bool interactive = enabled && (a.onTap || a.onLongPress);
  PrimitiveBuilder b("listTile", std::move(a.key));
  // The conditional on contentPadding is needed because arguments are evaluated even when propIf's
  // condition is false, and an empty optional must not be dereferenced.
  b.propIf(a.dense, "dense", true)
      .propIf(a.selected, "selected", true)
      .prop("enabled", enabled)
      .propIf(bool(a.contentPadding), "contentPadding",
              a.contentPadding ? toValue(*a.contentPadding) : Value())
      .child(std::move(a.leading), "leading")
      .child(std::move(a.title), "title")
      .child(std::move(a.subtitle), "subtitle")
      .child(std::move(a.trailing), "trailing")
      .focus(a.focusNode, interactive, a.autofocus)
      .track();
  // Callbacks given to a disabled tile are dropped here, so callers may leave them set.
  if (enabled && a.onTap) {
    auto fn = std::move(a.onTap);
    b.on(EventKind::tap, [fn](const InputEvent&) { fn(); }).activate(fn);
  }
  if (enabled && a.onLongPress) {
    auto fn = std::move(a.onLongPress);
    b.on(EventKind::longPressStart, [fn](const InputEvent&) { fn(); });
  }
  return b;
}

WidgetPtr SwitchListTile(ToggleTileArgs a) {
  // The control gets only the value and the callback; key and focus node go to the row. onChanged
  // is copied because tile() needs it as well.
  auto control = Switch({.value = a.value, .onChanged = a.onChanged});
  return tile(a, std::move(control));
}

WidgetPtr CheckboxListTile(ToggleTileArgs a) {
  auto control = Checkbox({.value = a.value, .onChanged = a.onChanged});
  return tile(a, std::move(control));
}

WidgetPtr Dropdown(DropdownArgs a) {
  bool enabled = bool(a.onChanged);
  List items;
  for (auto& item : a.items) items.push_back(item);
  PrimitiveBuilder b("dropdown", std::move(a.key));
  b.prop("items", std::move(items))
      .prop("selected", a.selected ? Value(*a.selected) : Value())
      .propIf(!a.label.empty(), "label", a.label)
      .propIf(a.dense, "dense", true)
      .prop("enabled", enabled)
      .focus(a.focusNode, enabled);
  if (enabled) {
    auto fn = std::move(a.onChanged);
    b.on(EventKind::changed, [fn](const InputEvent& e) {
      // Events whose value is not an integer are ignored.
      if (e.value.isInt()) fn(int(e.value.asInt()));
    });
  }
  return b;
}

WidgetPtr SegmentedButton(SegmentedArgs a) {
  List segments, selected;
  for (auto& s : a.segments) {
    Map m{{"label", s.label}};
    // The icon key is left out when there is none, so a segment may consist of a label alone.
    if (!s.icon.empty()) m.set("icon", s.icon);
    segments.push_back(std::move(m));
  }
  for (int i : a.selected) selected.push_back(i);
  bool enabled = bool(a.onTapped);
  PrimitiveBuilder b("segmented", std::move(a.key));
  b.prop("segments", std::move(segments))
      .prop("selected", std::move(selected))
      .propIf(a.multi, "multi", true)
      .prop("enabled", enabled)
      .focus(nullptr, enabled);
  if (enabled) {
    auto fn = std::move(a.onTapped);
    // Reports just the integer from the event, with `multi` too; working out the new selection is
    // up to the caller.
    b.on(EventKind::changed, [fn](const InputEvent& e) {
      if (e.value.isInt()) fn(int(e.value.asInt()));
    });
  }
  return b;
}

WidgetPtr Slider(SliderArgs a) {
  bool enabled = bool(a.onChanged);
  PrimitiveBuilder b("slider", std::move(a.key));
  // value_or keeps the divisions argument valid when it is unset, as it is evaluated even though
  // the prop is then not added.
  b.prop("value", a.value)
      .prop("min", a.min)
      .prop("max", a.max)
      .propIf(bool(a.divisions), "divisions", a.divisions.value_or(0))
      .propIf(!a.label.empty(), "label", a.label)
      .prop("enabled", enabled)
      .edits("value")
      .focus(nullptr, enabled);
  // An empty callback becomes an empty handler. Wrapping it in the lambda would instead throw
  // std::bad_function_call on the first event, and the start and end callbacks may be missing on
  // an enabled slider.
  auto forward = [](std::function<void(double)> fn) -> EventHandler {
    if (!fn) return {};
    return [fn](const InputEvent& e) {
      if (e.value.isDouble()) fn(e.value.asDouble());
    };
  };
  if (enabled) {
    b.on(EventKind::changed, forward(a.onChanged))
        .on(EventKind::changeStart, forward(a.onChangeStart))
        .on(EventKind::changeEnd, forward(a.onChangeEnd));
  }
  return b;
}

WidgetPtr ActionChip(ChipArgs a) {
  // A chip without a callback still shows its avatar and label, but gets no tap handler and is
  // passed to focus() as disabled.
  bool enabled = bool(a.onPressed);
  PrimitiveBuilder b("chip", std::move(a.key));
  b.prop("enabled", enabled)
      .propIf(!a.tooltip.empty(), "tooltip", a.tooltip)
      .child(std::move(a.avatar), "avatar")
      .child(std::move(a.label), "label")
      .focus(nullptr, enabled);
  if (enabled) {
    auto fn = std::move(a.onPressed);
    b.on(EventKind::tap, [fn](const InputEvent&) { fn(); }).activate(fn);
  }
  return b;
}

WidgetPtr ExpansionTile(ExpansionTileArgs args) {
  return make<ExpansionTileWidget>(std::move(args));
}

WidgetPtr RefreshIndicator(std::function<Task<void>()> onRefresh, WidgetPtr child, Key key) {
  // Needs a stateful widget, because the refreshing flag has to outlast the rebuilds it causes
  // while the task runs.
  return make<RefreshWidget>(std::move(onRefresh), std::move(child), std::move(key));
}

}  // namespace ui
