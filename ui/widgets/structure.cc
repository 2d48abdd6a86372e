/*
 * Builds the structural widgets, from page frames and navigation to pagers, gestures and drag and
 * drop, as primitives with named slots and typed event handlers. Most functions only translate
 * their arguments: missing callbacks become empty handlers, which the builder drops, so the
 * renderer is not asked for those events. The app bar looks up its route at build time to decide
 * on a back arrow. Tab bars and pagers keep their position in a controller: an event changes the
 * controller, its notification rebuilds the widgets listening to it, and they show the new
 * position.
 */
#include "ui/widgets/structure.h"

#include <map>
#include <string>

#include "ui/l10n_scope/localizations.h"
#include "ui/router/navigator.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/listenable_builder.h"
#include "ui/widgets/pan_beside_drags.h"
#include "ui/widgets/view.h"

namespace ui {

namespace {

// The check is needed because a lambda around an empty function would itself count as a handler:
// the event would be asked for and the call would throw.
EventHandler at(std::function<void(Offset)> fn) {
  if (!fn) return {};
  return [fn](const InputEvent& e) { fn(e.position); };
}

EventHandler velocityOf(std::function<void(Offset)> fn) {
  if (!fn) return {};
  return [fn](const InputEvent& e) { fn(e.velocity); };
}

EventHandler plain(std::function<void()> fn) {
  if (!fn) return {};
  return [fn](const InputEvent&) { fn(); };
}

}  // namespace

WidgetPtr Scaffold(ScaffoldArgs a) {
  PrimitiveBuilder b("scaffold", std::move(a.key));
  if (a.background) b.prop("background", a.background->toValue());
  return b.child(std::move(a.appBar), "appBar")
      .child(std::move(a.body), "body")
      .child(std::move(a.floatingActionButton), "fab")
      .child(std::move(a.bottomBar), "bottomBar");
}

namespace {

// All actions share one slot name and keep their order.
WidgetPtr appBarNode(AppBarArgs a) {
  PrimitiveBuilder b("appBar", std::move(a.key));
  b.propIf(a.centerTitle, "centerTitle", true);
  if (a.background) b.prop("background", a.background->toValue());
  if (a.height) b.prop("height", *a.height);
  return b.child(std::move(a.leading), "leading")
      .child(std::move(a.title), "title")
      .children(a.actions, "actions")
      .child(std::move(a.bottom), "bottom");
}

std::string backTooltip(const Locale& locale) {
  // Looked up by language alone, so regional variants share a text; a language not in the table
  // gets the English word.
  static const std::map<std::string, std::string> texts{
      {"ar", "رجوع"},     {"be", "Назад"}, {"de", "Zurück"}, {"es", "Atrás"}, {"fr", "Retour"},
      {"it", "Indietro"}, {"ja", "戻る"},  {"kk", "Артқа"},  {"ko", "뒤로"},  {"pt", "Voltar"},
      {"ru", "Назад"},    {"tr", "Geri"},  {"uk", "Назад"},  {"zh", "返回"}};
  auto found = texts.find(locale.language);
  return found == texts.end() ? "Back" : found->second;
}

// A page pushed over another page of its navigator gets a back arrow, unless it brings its
// own leading widget: no pushed page is without a way back.
class AppBarWidget : public StatelessWidget {
 public:
  explicit AppBarWidget(AppBarArgs args) : args_(std::move(args)) {}
  WidgetPtr build(BuildContext& context) const override {
    // A copy, because build may run again: the arrow is added to the copy, and each build decides
    // afresh whether it is needed.
    AppBarArgs a = args_;
    const RouteScope* scope = context.dependOn<RouteScope>();
    const RoutePtr route = scope ? scope->route() : nullptr;
    NavigatorState* navigator = route ? route->navigator() : nullptr;
    // The navigator's first page has nothing below it to go back to, and routes of other kinds get
    // no arrow.
    if (!a.leading && navigator && route->kind() == RouteKind::page &&
        navigator->routes().front() != route) {
      a.leading = IconButton({.onPressed =
                                  [weak = std::weak_ptr<Route>(route)] {
                                    // The weak pointer keeps the button from holding its own page
                                    // alive. Once the page is gone or no longer the current one,
                                    // as on a second press after a pop, nothing happens.
                                    auto page = weak.lock();
                                    if (page && page->isCurrent()) page->navigator()->maybePop();
                                  },
                              .icon = Icon({.name = "arrow_back"}),
                              .tooltip = backTooltip(Localizations::localeOf(context)),
                              .key = Key("back")});
    }
    return appBarNode(std::move(a));
  }

 private:
  AppBarArgs args_;
};

}  // namespace

WidgetPtr AppBar(AppBarArgs a) { return make<AppBarWidget>(std::move(a)); }

WidgetPtr NavigationRail(NavigationRailArgs a) {
  // Indexed by the enum's number, so the order here must follow the enum's.
  static const char* labelNames[] = {"none", "selected", "all"};
  PrimitiveBuilder b("navigationRail", std::move(a.key));
  b.prop("selectedIndex", a.selectedIndex)
      .prop("extended", a.extended)
      .prop("labelType", labelNames[int(a.labels)]);
  if (a.minWidth) b.prop("minWidth", *a.minWidth);
  if (a.background) b.prop("background", a.background->toValue());
  b.child(std::move(a.leading), "leading");
  auto select = a.onDestinationSelected;
  for (std::size_t i = 0; i < a.destinations.size(); ++i) {
    const auto& d = a.destinations[i];
    int index = int(i);
    // The index as key ties each destination's element to its position across rebuilds.
    PrimitiveBuilder dest("destination", Key(index));
    // Without a selection callback the destinations take no focus either, so keyboard traversal
    // passes them by.
    dest.prop("label", d.label)
        .prop("icon", d.icon)
        .propIf(!d.selectedIcon.empty(), "selectedIcon", d.selectedIcon)
        .propIf(d.outlined, "outlined", true)
        .prop("selected", index == a.selectedIndex)
        .focus(nullptr, bool(select));
    if (select) {
      // One function serves both the tap and the keyboard activation, so the two cannot drift
      // apart.
      auto choose = [select, index] { select(index); };
      dest.on(EventKind::tap, [choose](const InputEvent&) { choose(); }).activate(choose);
    }
    b.child(dest.build(), "destination");
  }
  return b;
}

void TabController::animateTo(int index) {
  // With a length of 3, indexes 0 to 2 are accepted and 3 or -1 is ignored. Returning on the
  // current index also stops an event that merely confirms it from causing another rebuild.
  if (index == index_ || index < 0 || index >= length_) return;
  index_ = index;
  notifyListeners();
}

WidgetPtr TabBar(TabController& controller, std::vector<std::string> tabs, Key key) {
  // The closures keep a plain pointer, so the controller must outlive the widget. The key goes to
  // the listening wrapper, which is what the parent's child matching sees.
  TabController* c = &controller;
  return listening(
      controller,
      [c, tabs](BuildContext&) {
        List labels;
        for (const auto& t : tabs) labels.push_back(t);
        return PrimitiveBuilder("tabBar")
            .prop("tabs", std::move(labels))
            .prop("selected", c->index())
            .focus(nullptr, true)
            .on(EventKind::changed,
                [c](const InputEvent& e) {
                  if (e.value.isInt()) c->animateTo(int(e.value.asInt()));
                })
            .build();
      },
      std::move(key));
}

// Sharing a controller with a TabBar keeps the two together. A swipe to page 2 records 2 as shown,
// then animateTo(2) notifies both; the tab bar selects 2, and the pager's rebuilt "page" already
// equals the recorded value.
WidgetPtr TabBarView(TabController& controller, std::vector<WidgetPtr> pages, Key key) {
  TabController* c = &controller;
  return listening(
      controller,
      [c, pages](BuildContext&) {
        return PrimitiveBuilder("pager")
            .prop("page", c->index())
            .prop("swipe", true)
            .edits("page")
            .on(EventKind::pageSettled,
                [c](const InputEvent& e) {
                  if (e.value.isInt()) c->animateTo(int(e.value.asInt()));
                })
            .children(pages)
            .build();
      },
      std::move(key));
}

void PageController::jumpToPage(int page) {
  // A settled event for the page already set ends here, without notifying listeners.
  if (page == page_) return;
  page_ = page;
  notifyListeners();
}

namespace {

class PageViewWidget : public StatefulWidget {
 public:
  // The base class is initialized first, so the key is copied before args is moved from.
  explicit PageViewWidget(PageViewArgs args) : StatefulWidget(args.key), args(std::move(args)) {}
  std::unique_ptr<StateBase> createState() const override;
  PageViewArgs args;
};

// Without a controller of the caller's the page lives here, so a rebuild of the parent keeps it.
// The settle callback follows the page however it changed: a swipe, or code turning it.
class PageViewState : public State<PageViewWidget> {
 public:
  void initState() override { listen(); }
  void didUpdateWidget(const PageViewWidget& old) override {
    // With the same controller the listener stays registered. Otherwise it is removed from the one
    // it was added to, the old widget's or own_, which must still exist at this point.
    if (old.args.controller == widget().args.controller) return;
    (old.args.controller ? *old.args.controller : own_).removeListener(listener_);
    listen();
  }
  void dispose() override { controller().removeListener(listener_); }

  WidgetPtr build(BuildContext&) override {
    PageController* c = &controller();
    return PrimitiveBuilder("pager")
        .prop("page", c->page())
        .prop("swipe", widget().args.swipe)
        .edits("page")
        .on(EventKind::pageSettled,
            [c](const InputEvent& e) {
              if (e.value.isInt()) c->jumpToPage(int(e.value.asInt()));
            })
        .children(widget().args.pages)
        .build();
  }

 private:
  // Chosen anew on each call, so it follows the current widget; own_ keeps its page while a
  // caller's controller is in use.
  PageController& controller() {
    return widget().args.controller ? *widget().args.controller : own_;
  }
  void listen() {
    // Taking the page as the starting point means that a change of controller alone does not call
    // onPageChanged.
    page_ = controller().page();
    listener_ = controller().addListener([this] { turned(); });
  }
  void turned() {
    int page = controller().page();
    setState();
    if (page == page_) return;
    // Stored before the callback, so if that turns the page again, the nested call compares with
    // the new page. Going from 0 to 2 stores 2 and then reports 2 once.
    page_ = page;
    if (auto onChanged = widget().args.onPageChanged) onChanged(page);
  }

  PageController own_;
  Listenable::ListenerId listener_ = 0;
  int page_ = 0;
};

std::unique_ptr<StateBase> PageViewWidget::createState() const {
  return std::make_unique<PageViewState>();
}

}  // namespace

WidgetPtr PageView(PageViewArgs args) { return make<PageViewWidget>(std::move(args)); }

namespace {

// Takes the arguments by reference and leaves the child in them, so that each caller can add its
// own props and then move the child in.
PrimitiveBuilder gesture(GestureArgs& a) {
  PrimitiveBuilder b("gesture", std::move(a.key));
  b.propIf(a.mouseOnlyPan, "mouseOnly", true)
      .on(EventKind::tap, plain(a.onTap))
      .on(EventKind::doubleTap, plain(a.onDoubleTap))
      .on(EventKind::longPressStart, at(a.onLongPressStart))
      .on(EventKind::longPressMove, at(a.onLongPressMove))
      .on(EventKind::longPressEnd, at(a.onLongPressEnd))
      .on(EventKind::secondaryTap, at(a.onSecondaryTap))
      .on(EventKind::panStart, at(a.onPanStart))
      .on(EventKind::panEnd, velocityOf(a.onPanEnd))
      .on(EventKind::horizontalDragEnd, velocityOf(a.onHorizontalDragEnd));
  // Written out because this callback needs the position and the delta, while the helpers pass on
  // a single value.
  if (a.onPanUpdate) {
    auto fn = a.onPanUpdate;
    b.on(EventKind::panUpdate, [fn](const InputEvent& e) { fn(e.position, e.delta); });
  }
  return b;
}

}  // namespace

WidgetPtr GestureDetector(GestureArgs a) { return gesture(a).child(std::move(a.child)); }

WidgetPtr GestureBesideDragSources(GestureArgs a) {
  return gesture(a).prop("panBesideDrags", true).child(std::move(a.child));
}

WidgetPtr PointerListener(PointerArgs a) {
  return PrimitiveBuilder("pointerListener")
      .prop("passThrough", a.passThrough)
      .on(EventKind::pointerDown, at(a.onPointerDown))
      .on(EventKind::pointerUp, at(a.onPointerUp))
      .on(EventKind::pointerCancel, plain(a.onPointerCancel))
      .on(EventKind::pointerSignal, plain(a.onPointerSignal))
      .child(std::move(a.child));
}

WidgetPtr DropRegion(DropRegionArgs a) {
  PrimitiveBuilder b("dropRegion");
  b.on(EventKind::dropEnter, at(a.onEnter))
      .on(EventKind::dropOver, at(a.onOver))
      .on(EventKind::dropLeave, plain(a.onLeave));
  if (a.onDrop) {
    auto fn = a.onDrop;
    b.on(EventKind::drop, [fn](const InputEvent& e) {
      std::vector<std::string> uris;
      // Entries that are not strings are skipped. If the value is no list, the callback still
      // runs, with no URIs but with the position.
      if (e.value.isList()) {
        for (const auto& v : e.value.asList()) {
          if (v.isString()) uris.push_back(v.asString());
        }
      }
      fn(uris, e.position);
    });
  }
  return b.child(std::move(a.child));
}

WidgetPtr DragSource(DragSourceArgs a) {
  List uris;
  for (const auto& u : a.uris) uris.push_back(u);
  PrimitiveBuilder b("dragSource");
  b.prop("uris", std::move(uris)).prop("operation", a.move ? "move" : "copy");
  // "ready" is sent only along with "deferred", so a source without onRequested carries neither.
  if (a.onRequested) b.prop("deferred", true).prop("ready", a.ready);
  if (a.onStarted || a.onRequested) {
    // One event kind carries two messages: the string "requested" goes to onRequested, and any
    // other value means the drag has started. A request without a callback is dropped, not taken
    // for a start.
    b.on(EventKind::dragStarted,
         [requested = a.onRequested, started = a.onStarted](const InputEvent& e) {
           bool request = e.value.isString() && e.value.asString() == "requested";
           if (request && requested) requested();
           if (!request && started) started();
         });
  }
  if (a.onEnded) {
    auto fn = a.onEnded;
    // Anything but a boolean true is reported as false.
    b.on(EventKind::dragEnded,
         [fn](const InputEvent& e) { fn(e.value.isBool() && e.value.asBool()); });
  }
  return b.child(std::move(a.child));
}

}  // namespace ui
