#pragma once

// Locations to pages: path routes with parameters ("/servers/edit/:id") and queries, one
// shell around them with a navigator of its own, `go` (replace the location), `push` (a page
// on top, awaiting its result) and `pop`.
//
//   ui::Router router({.routes = {...}, .shell = ui::ShellRoute{...}});
//   ui::Router::of(context).go("/servers");
//   ui::Router::of(context).push("/logs");                                // no result wanted
//   auto saved = co_await ui::Router::of(context).push<bool>("/servers/add");
// A page pushed for a T must be popped with a T (or nothing): another type is refused where
// it is popped, with std::logic_error.

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/router/navigator.h"
#include "ui/widgets/change_notifier.h"

namespace ui {

struct RouteState {
  std::string location;  // path and query, as given
  std::string path;      // the path part, decoded
  std::string pattern;   // the route's path pattern
  std::map<std::string, std::string> pathParameters;
  std::map<std::string, std::string> queryParameters;

  std::string param(const std::string& name) const;
  std::optional<std::string> query(const std::string& name) const;
};

struct GoRoute {
  std::string path;
  std::function<WidgetPtr(BuildContext&, const RouteState&)> builder;
};

struct ShellRoute {
  GlobalKey navigatorKey;
  // `child` is the shell's navigator showing the routed page.
  std::function<WidgetPtr(BuildContext&, const RouteState&, WidgetPtr child)> builder;
  std::vector<GoRoute> routes;
};

struct RouterConfig {
  std::string initialLocation = "/";
  std::vector<GoRoute> routes;  // outside the shell
  std::optional<ShellRoute> shell;
  GlobalKey rootNavigatorKey{"root"};
};

class Router : public ChangeNotifier {
 public:
  explicit Router(RouterConfig config);
  ~Router() override;

  static Router& of(BuildContext& context);

  // The location of the top page (pushed pages included).
  const std::string& location() const;
  const RouteState& state() const;

  // Replaces the pages with the location's; routes pushed over them end with none. Throws
  // std::invalid_argument for a location no route matches.
  void go(const std::string& location);
  Future<std::any> pushAny(const std::string& location,
                           std::optional<std::type_index> resultType = {});
  void push(const std::string& location) { pushAny(location); }
  template <class T>
  Task<std::optional<T>> push(const std::string& location) {
    return resultAs<T>(pushAny(location, std::type_index(typeid(T))));
  }
  // Pops the topmost route: a route over the shell, else the shell navigator's top.
  void pop(std::any result = {});
  template <class T>
  void pop(T&& result) {
    pop(detail::resultValue(std::forward<T>(result)));
  }
  bool canPop() const;
  // The back action: the topmost navigator that can take it, guards heard.
  bool handleBack();

  NavigatorState* rootNavigator() const;
  NavigatorState* shellNavigator() const;
  // The root navigator with the pages of the current location.
  WidgetPtr build();

  // Parses a location; nullopt when no route matches.
  std::optional<RouteState> match(const std::string& location) const;

 private:
  struct Entry;
  std::shared_ptr<Entry> makeEntry(const std::string& location);
  void dropEntry(const RoutePtr& route, const std::any& result);

  RouterConfig config_;
  std::vector<std::shared_ptr<Entry>> rootEntries_;
  std::vector<std::shared_ptr<Entry>> shellEntries_;
  RoutePtr shellPage_;
  std::shared_ptr<Entry> shellEntry_;
};

// A location's parts, decoded; and encoding for building one.
std::string encodeUriComponent(const std::string& text);
std::string decodeUriComponent(const std::string& text, bool plusIsSpace = false);

// Shows a Router's pages and rebuilds when it changes.
WidgetPtr RouterView(Router& router);

}  // namespace ui
