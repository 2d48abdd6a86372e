/*
 * Keeps a stack of routes and turns it into the render tree. Pushes, pops, removals and a changed
 * list of declared pages edit routes_; a route that leaves has its future completed, and a rebuild
 * is scheduled together with a focus request for the new top. declared_ marks the routes that came
 * from the widget, and popping or removing one of those is reported through onPopPage so that its
 * owner can drop it too. PopScope guards are asked by maybePop, while pop merely informs them.
 */
#include "ui/router/navigator.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "ui/focus/shortcuts.h"
#include "ui/widgets/primitive.h"
#include "ui/widgets/view.h"

namespace ui {

namespace {

// Ids start at 1 and count up; build uses them as node keys, so a route keeps its identity when
// its place in the stack changes.
std::uint64_t nextRouteId() {
  static std::uint64_t next = 0;
  return ++next;
}

// A typed route refuses a value of another type where it is popped, not where it is awaited.
void checkResult(const Route& route, const std::any& result) {
  if (!route.resultType || !result.has_value() || *route.resultType == result.type()) return;
  throw std::logic_error("a route awaiting " + detail::typeName(*route.resultType) +
                         " was popped with " + detail::typeName(result.type()));
}

const char* kindName(RouteKind kind) {
  // Indexed by the enum's value, so the order must follow RouteKind: sheet is 2 and gives "sheet".
  static const char* names[] = {"page", "dialog", "sheet", "menu"};
  return names[int(kind)];
}

class PopScopeWidget : public StatefulWidget {
 public:
  explicit PopScopeWidget(PopScopeArgs args) : args(std::move(args)) {}
  std::unique_ptr<StateBase> createState() const override;
  PopScopeArgs args;
};

// The route holds the address of guard_, so it must be unregistered before this state goes away or
// moves under another route. The guard's values are copied on each build because the route reads
// them at pop time.
class PopScopeState : public State<PopScopeWidget> {
 public:
  WidgetPtr build(BuildContext& context) override {
    Route* route = RouteScope::of(context);
    if (route != route_) {
      if (route_) route_->removeGuard(&guard_);
      route_ = route;
      if (route_) route_->addGuard(&guard_);
    }
    guard_.canPop = widget().args.canPop;
    guard_.onPopInvoked = widget().args.onPopInvoked;
    return widget().args.child;
  }
  void dispose() override {
    if (route_) route_->removeGuard(&guard_);
  }

 private:
  Route* route_ = nullptr;
  Route::PopGuard guard_;
};

std::unique_ptr<StateBase> PopScopeWidget::createState() const {
  return std::make_unique<PopScopeState>();
}

}  // namespace

std::string detail::typeName(std::type_index type) {
  int status = 0;
  // Given a null buffer, the demangler allocates the name with malloc, hence the free below, which
  // accepts the null of a failed call.
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : type.name();
  std::free(name);
  return out;
}

Route::Route(RouteKind kind, BuildFn builder)
    : kind_(kind), builder_(std::move(builder)), id_(nextRouteId()), scope_("route") {}

bool Route::isCurrent() const { return navigator_ && navigator_->top().get() == this; }

bool Route::willPop() const {
  for (const PopGuard* guard : guards_) {
    if (!guard->canPop) return false;
  }
  return true;
}

void Route::notifyPopInvoked(bool didPop) const {
  // Loops over a copy: a callback may add or remove guards, which would invalidate iterators into
  // guards_.
  for (const PopGuard* guard : std::vector<PopGuard*>(guards_)) {
    if (guard->onPopInvoked) guard->onPopInvoked(didPop);
  }
}

std::unique_ptr<StateBase> Navigator::createState() const {
  return std::make_unique<NavigatorState>();
}

// The walk starts at the context itself, so a navigator's own context finds that navigator. With
// root it goes on upwards and the last one found wins.
NavigatorState* Navigator::maybeOf(BuildContext& context, bool root) {
  NavigatorState* found = nullptr;
  for (Element* e = &context; e; e = e->parent()) {
    if (auto* stateful = dynamic_cast<StatefulElement*>(e)) {
      if (auto* nav = dynamic_cast<NavigatorState*>(&stateful->state())) {
        found = nav;
        if (!root) return found;
      }
    }
  }
  return found;
}

NavigatorState& Navigator::of(BuildContext& context, bool root) {
  NavigatorState* nav = maybeOf(context, root);
  if (!nav) throw std::logic_error("no Navigator above this context");
  return *nav;
}

Route* RouteScope::of(BuildContext& context) {
  const RouteScope* scope = context.dependOn<RouteScope>();
  return scope ? scope->route().get() : nullptr;
}

WidgetPtr PopScope(PopScopeArgs args) { return make<PopScopeWidget>(std::move(args)); }

RoutePtr pageRoute(Route::BuildFn builder) {
  return std::make_shared<Route>(RouteKind::page, std::move(builder));
}

void NavigatorState::initState() {
  const auto& args = widget().args();
  for (const auto& page : args.pages) {
    adopt(page);
    routes_.push_back(page);
    declared_.push_back(page.get());
  }
  // Used when no pages are declared. It stays out of declared_, so popping it doesn't call
  // onPopPage.
  if (routes_.empty() && args.initialRoute) {
    adopt(args.initialRoute);
    routes_.push_back(args.initialRoute);
  }
}

void NavigatorState::didUpdateWidget(const Navigator&) {
  const auto& pages = widget().args().pages;
  if (pages.empty()) return;
  // Rebuilds the stack in the order of the new pages. If routes_ holds page A, a pushed dialog d
  // and page B, and the new pages are A and C, next becomes A, d, C and B ends up in gone. isPage
  // must still see the old declared_ in this loop, so that list is refilled afterwards.
  std::vector<RoutePtr> next;
  for (const auto& page : pages) {
    next.push_back(page);
    auto it = std::find(routes_.begin(), routes_.end(), page);
    if (it == routes_.end()) {
      adopt(page);
      continue;
    }
    // Routes pushed over this page stay with it.
    for (++it; it != routes_.end() && !isPage(**it); ++it) next.push_back(*it);
  }
  std::vector<RoutePtr> gone;
  for (const auto& route : routes_) {
    if (std::find(next.begin(), next.end(), route) == next.end()) gone.push_back(route);
  }
  routes_ = std::move(next);
  declared_.clear();
  for (const auto& page : pages) declared_.push_back(page.get());
  for (const auto& route : gone) {
    route->navigator_ = nullptr;
    if (!route->completer_.isCompleted()) route->completer_.complete(std::any());
  }
  changed();
}

void NavigatorState::dispose() {
  // Awaiters of the routes hear none rather than wait for ever.
  for (const auto& route : routes_) {
    route->navigator_ = nullptr;
    if (!route->completer_.isCompleted()) route->completer_.complete(std::any());
  }
}

bool NavigatorState::isPage(const Route& route) const {
  return std::find(declared_.begin(), declared_.end(), &route) != declared_.end();
}

void NavigatorState::adopt(const RoutePtr& route) { route->navigator_ = this; }

Future<std::any> NavigatorState::push(RoutePtr route) {
  adopt(route);
  routes_.push_back(route);
  changed();
  return route->result();
}

void NavigatorState::pop(std::any result) {
  if (routes_.empty()) return;
  RoutePtr top = routes_.back();
  // Checked first, so a result of the wrong type throws before the guards, the owner or the stack
  // are touched.
  checkResult(*top, result);
  top->notifyPopInvoked(true);
  if (isPage(*top) && widget().args().onPopPage) widget().args().onPopPage(top, result);
  finish(top, std::move(result));
}

bool NavigatorState::maybePop(std::any result) {
  if (routes_.empty()) return false;
  RoutePtr top = routes_.back();
  // Guards are asked before canPop, so even the last route can refuse and use up the back action.
  // If it doesn't refuse, it stays and the caller gets false.
  if (!top->willPop()) {
    top->notifyPopInvoked(false);
    return true;
  }
  if (!canPop()) return false;
  pop(std::move(result));
  return true;
}

void NavigatorState::popUntil(const std::function<bool(const Route&)>& predicate) {
  while (routes_.size() > 1 && !predicate(*routes_.back())) pop();
}

void NavigatorState::removeRoute(const RoutePtr& route, std::any result) {
  auto it = std::find(routes_.begin(), routes_.end(), route);
  if (it == routes_.end()) return;
  checkResult(*route, result);
  if (route->kind() == RouteKind::page) {
    // The dialogs, sheets and menus of a page go with it.
    std::vector<RoutePtr> riders;
    // Collected first because finish erases from routes_, which invalidates the iterator. Removing
    // page A from A, dialog, menu, page B ends the menu, the dialog and then A; B stays.
    for (++it; it != routes_.end() && (*it)->kind() != RouteKind::page; ++it) riders.push_back(*it);
    for (auto rider = riders.rbegin(); rider != riders.rend(); ++rider) finish(*rider, {});
  }
  if (isPage(*route) && widget().args().onPopPage) widget().args().onPopPage(route, result);
  finish(route, std::move(result));
}

// Both pop and removeRoute end here. The route leaves the stack and loses its navigator before its
// future completes, so a later Close on it does nothing.
void NavigatorState::finish(const RoutePtr& route, std::any result) {
  std::erase(routes_, route);
  std::erase(declared_, route.get());
  route->navigator_ = nullptr;
  if (!route->completer_.isCompleted()) route->completer_.complete(std::move(result));
  changed();
}

void NavigatorState::changed() {
  if (!mounted()) return;
  setState();
  if (routes_.empty()) return;
  std::weak_ptr<Route> top = routes_.back();
  // After the frame the new top route is in the tree and can take the focus.
  addPostFrameCallback([top] {
    // The route may have ended or been covered before the frame. Focus already inside its scope is
    // left where it is.
    auto route = top.lock();
    if (route && route->isCurrent() && route->focusScope().attached() &&
        !route->focusScope().hasFocus()) {
      route->focusScope().requestScopeFocus();
    }
  });
}

WidgetPtr NavigatorState::build(BuildContext&) {
  // Index of the topmost opaque route; those below it go offstage. For page, dialog, page, menu it
  // is 2, so 0 and 1 are hidden. With no opaque route it stays 0 and hides nothing.
  std::size_t lastOpaque = 0;
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    if (routes_[i]->opaque()) lastOpaque = i;
  }
  // Cached content holds its RoutePtr through RouteScope, so an entry left behind would keep an
  // ended route alive.
  std::erase_if(contents_, [this](const auto& entry) {
    return std::none_of(routes_.begin(), routes_.end(),
                        [&](const RoutePtr& r) { return r.get() == entry.first; });
  });
  PrimitiveBuilder nav("navigator");
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    const RoutePtr& route = routes_[i];
    bool offstage = i < lastOpaque;
    route->scope_.descendantsAreFocusable = !offstage;
    PrimitiveBuilder node("route", Key(std::int64_t(route->id())));
    node.prop("kind", kindName(route->kind()))
        .prop("opaque", route->opaque())
        .prop("offstage", offstage);
    if (!route->opaque()) {
      node.prop("barrierDismissible", route->barrierDismissible);
      // Weak, so the handler doesn't keep an ended route alive. Going through maybePop lets the
      // guards refuse the tap.
      std::weak_ptr<Route> weak = route;
      node.on(EventKind::dismiss, [weak](const InputEvent&) {
        auto r = weak.lock();
        if (r && r->barrierDismissible && r->isCurrent()) r->navigator()->maybePop();
      });
    }
    for (const auto& prop : route->props) node.prop(prop.name, prop.value);
    WidgetPtr& content = contents_[route.get()];
    if (!content) {
      content = make<RouteScope>(
          route, focusScope({.child = builder(route->builder()), .focusNode = &route->scope_}));
    }
    node.child(content);
    nav.child(node.build());
  }
  return nav;
}

}  // namespace ui
