#pragma once

// A stack of routes: pages, and dialogs, sheets and menus over them. Pages may come from a
// Router (declared pages); routes pushed directly ride on the page below them and go when it
// goes. Every route ends with a result, none when it was dismissed.
//
// Render tree: "navigator" with one "route" child per route, bottom first. "route" props:
// kind ("page"|"dialog"|"sheet"|"menu"), opaque, offstage (covered by an opaque route above:
// not shown, state kept), barrierDismissible, barrierColor, and per kind: a sheet's
// dragHandle, maxHeightFraction, scrollControlled, draggable [min, initial, max]; a menu's
// position [x, y]. Event dismiss on dialog, sheet and menu routes: the barrier was tapped.
// Pages never animate.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "ui/focus/focus_node.h"
#include "ui/loop/future.h"
#include "ui/render/render_tree.h"
#include "ui/widgets/widget.h"

namespace ui {

class NavigatorState;

enum class RouteKind { page, dialog, sheet, menu };

class Route {
 public:
  using BuildFn = std::function<WidgetPtr(BuildContext&)>;
  Route(RouteKind kind, BuildFn builder);

  RouteKind kind() const { return kind_; }
  std::uint64_t id() const { return id_; }
  bool opaque() const { return kind_ == RouteKind::page; }
  bool barrierDismissible = true;
  render::Props props;  // kind-specific props of the "route" node

  // Set by typed pushes: the route must end with a value of this type, or none.
  std::optional<std::type_index> resultType;

  const BuildFn& builder() const { return builder_; }
  Future<std::any> result() const { return completer_.future(); }
  bool isActive() const { return navigator_ != nullptr; }
  bool isCurrent() const;
  NavigatorState* navigator() const { return navigator_; }
  FocusScopeNode& focusScope() { return scope_; }

  // Pop guards registered by PopScope widgets inside the route.
  struct PopGuard {
    bool canPop = true;
    std::function<void(bool didPop)> onPopInvoked;
  };
  void addGuard(PopGuard* guard) { guards_.push_back(guard); }
  void removeGuard(PopGuard* guard) { std::erase(guards_, guard); }
  bool willPop() const;
  void notifyPopInvoked(bool didPop) const;

 private:
  friend class NavigatorState;
  RouteKind kind_;
  BuildFn builder_;
  std::uint64_t id_;
  Completer<std::any> completer_;
  NavigatorState* navigator_ = nullptr;
  FocusScopeNode scope_;
  std::vector<PopGuard*> guards_;
};

using RoutePtr = std::shared_ptr<Route>;

class Navigator : public StatefulWidget {
 public:
  struct Args {
    // Declared pages, bottom first; empty for a navigator that is only pushed to.
    std::vector<RoutePtr> pages;
    RoutePtr initialRoute;
    // A declared page was popped: the owner of the pages drops it.
    std::function<void(const RoutePtr&, const std::any&)> onPopPage;
    Key key;
  };
  explicit Navigator(Args args) : StatefulWidget(args.key), args_(std::move(args)) {}
  const Args& args() const { return args_; }
  std::unique_ptr<StateBase> createState() const override;

  // The nearest navigator above the context; the outermost with `root`.
  static NavigatorState& of(BuildContext& context, bool root = false);
  static NavigatorState* maybeOf(BuildContext& context, bool root = false);
  static void pop(BuildContext& context);
  // Text literals arrive as std::string.
  template <class T>
  static void pop(BuildContext& context, T&& result);

 private:
  Args args_;
};

class NavigatorState : public State<Navigator> {
 public:
  Future<std::any> push(RoutePtr route);
  // Pops the top route with `result`, whatever its guards say (they hear didPop true).
  void pop(std::any result = {});
  bool canPop() const { return routes_.size() > 1; }
  // The back action: a guard that refuses keeps the route and hears didPop false. Returns
  // whether the action was used here (popped or refused).
  bool maybePop(std::any result = {});
  void popUntil(const std::function<bool(const Route&)>& predicate);
  void popUntilFirst() {
    popUntil([this](const Route& r) { return &r == routes_.front().get(); });
  }
  void removeRoute(const RoutePtr& route, std::any result = {});
  const std::vector<RoutePtr>& routes() const { return routes_; }
  const RoutePtr& top() const { return routes_.back(); }
  bool isPage(const Route& route) const;

  void initState() override;
  void didUpdateWidget(const Navigator& old) override;
  void dispose() override;
  WidgetPtr build(BuildContext& context) override;

 private:
  void adopt(const RoutePtr& route);
  void finish(const RoutePtr& route, std::any result);
  void changed();

  std::vector<RoutePtr> routes_;
  std::vector<const Route*> declared_;
};

namespace detail {
template <class T>
std::any resultValue(T&& value) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, std::any>) {
    return std::forward<T>(value);
  } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    return std::string(value);
  } else {
    return D(std::forward<T>(value));
  }
}
// The type's name as written in code, for messages.
std::string typeName(std::type_index type);
}  // namespace detail

inline void Navigator::pop(BuildContext& context) { of(context).pop(); }

template <class T>
void Navigator::pop(BuildContext& context, T&& result) {
  of(context).pop(detail::resultValue(std::forward<T>(result)));
}

// Ends one route with a value of its result type, from anywhere and at any time: once the
// route has ended, further calls do nothing.
template <class T>
class Close {
 public:
  explicit Close(std::weak_ptr<Route> route) : route_(std::move(route)) {}
  void operator()(T value) const { end(detail::resultValue(std::move(value))); }
  // Ends it with none, as a tap on the barrier does.
  void dismiss() const { end({}); }

 private:
  void end(std::any value) const {
    auto route = route_.lock();
    if (route && route->navigator()) route->navigator()->removeRoute(route, std::move(value));
  }
  std::weak_ptr<Route> route_;
};

template <class T>
using TypedBuildFn = std::function<WidgetPtr(BuildContext&, const Close<T>&)>;

// A route whose builder closes it with a T.
template <class T>
RoutePtr typedRoute(RouteKind kind, TypedBuildFn<T> builder) {
  auto self = std::make_shared<std::weak_ptr<Route>>();
  auto route =
      std::make_shared<Route>(kind, [self, builder = std::move(builder)](BuildContext& context) {
        return builder(context, Close<T>(*self));
      });
  *self = route;
  route->resultType = std::type_index(typeid(T));
  return route;
}

// The route a context is built in.
class RouteScope : public InheritedWidget {
 public:
  RouteScope(RoutePtr route, WidgetPtr child)
      : InheritedWidget(std::move(child)), route_(std::move(route)) {}
  const RoutePtr& route() const { return route_; }
  bool updateShouldNotify(const InheritedWidget& old) const override {
    return static_cast<const RouteScope&>(old).route_ != route_;
  }
  static Route* of(BuildContext& context);

 private:
  RoutePtr route_;
};

// Refuses the back action for its route while `canPop` is false; `onPopInvoked` hears every
// pop attempt, refused (false) or done (true).
struct PopScopeArgs {
  WidgetPtr child;
  bool canPop = true;
  std::function<void(bool didPop)> onPopInvoked;
};
WidgetPtr PopScope(PopScopeArgs args);

// A page route of a widget, for pushing pages as objects.
RoutePtr pageRoute(Route::BuildFn builder);

// Throws std::logic_error when a route ended with a value of another type.
template <class T>
Task<std::optional<T>> resultAs(Future<std::any> future) {
  std::any value = co_await future;
  if (!value.has_value()) co_return std::nullopt;
  if (value.type() != typeid(T)) {
    throw std::logic_error("a route ended with " + detail::typeName(value.type()) + " where " +
                           detail::typeName(typeid(T)) + " was awaited");
  }
  co_return std::any_cast<T>(std::move(value));
}

// Pushes a page whose builder closes it with a T; none when it was popped otherwise.
template <class T>
Task<std::optional<T>> pushPage(NavigatorState& navigator, TypedBuildFn<T> builder) {
  return resultAs<T>(navigator.push(typedRoute<T>(RouteKind::page, std::move(builder))));
}

}  // namespace ui
