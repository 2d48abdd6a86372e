/*
 * Turns location strings into pages on two stacks, one for the root navigator and one for the
 * navigator inside the shell. A location is matched against the route patterns and becomes an
 * Entry, which pairs the parsed state with a route; go replaces a stack's entries and pushAny adds
 * one. Listeners are then notified, RouterView rebuilds, and the Navigator receives the entries'
 * routes as its declared pages. Pops take the other direction: the navigator ends the route and
 * calls dropEntry, which brings the stacks here back in line.
 */
#include "ui/router/router.h"

#include <stdexcept>

#include "ui/widgets/element.h"

namespace ui {

// One page of a stack. goRoute points into the vectors of config_, so those must not change while
// entries exist.
struct Router::Entry {
  RouteState state;
  RoutePtr route;
  bool inShell = false;
  const GoRoute* goRoute = nullptr;
};

namespace {

// Empty parts are dropped, so "/a//b/" gives a and b, the same as "/a/b", and "/" gives nothing.
std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// Compares part by part on the undecoded path, so an encoded slash stays within its parameter:
// "/servers/edit/:id" against "/servers/edit/a%2Fb" gives id "a/b". params is written on success
// alone, which lets the caller try pattern after pattern with the same map.
bool matchPattern(const std::string& pattern, const std::string& path,
                  std::map<std::string, std::string>& params) {
  auto want = segments(pattern);
  auto have = segments(path);
  if (want.size() != have.size()) return false;
  std::map<std::string, std::string> found;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i][0] == ':') {
      found[want[i].substr(1)] = decodeUriComponent(have[i]);
    } else if (want[i] != have[i]) {
      return false;
    }
  }
  params = std::move(found);
  return true;
}

class RouterScope : public InheritedWidget {
 public:
  RouterScope(Router& router, WidgetPtr child)
      : InheritedWidget(std::move(child)), router(router) {}
  // Router::of looks the scope up without depending on it; rebuilding is driven by the listener in
  // RouterViewState.
  bool updateShouldNotify(const InheritedWidget&) const override { return false; }
  Router& router;
};

class RouterViewWidget : public StatefulWidget {
 public:
  explicit RouterViewWidget(Router& router) : router(router) {}
  std::unique_ptr<StateBase> createState() const override;
  Router& router;
};

class RouterViewState : public State<RouterViewWidget> {
 public:
  void initState() override {
    listener_ = widget().router.addListener([this] { setState(); });
  }
  void dispose() override { widget().router.removeListener(listener_); }
  WidgetPtr build(BuildContext&) override {
    return make<RouterScope>(widget().router, widget().router.build());
  }

 private:
  Listenable::ListenerId listener_ = 0;
};

std::unique_ptr<StateBase> RouterViewWidget::createState() const {
  return std::make_unique<RouterViewState>();
}

}  // namespace

std::string RouteState::param(const std::string& name) const {
  auto it = pathParameters.find(name);
  if (it == pathParameters.end()) throw std::out_of_range("no path parameter " + name);
  return it->second;
}

std::optional<std::string> RouteState::query(const std::string& name) const {
  auto it = queryParameters.find(name);
  if (it == queryParameters.end()) return std::nullopt;
  return it->second;
}

std::string encodeUriComponent(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Works on bytes, so a UTF-8 character becomes several escapes. Unsigned keeps the table index
  // from going negative: "/" is 0x2F, which gives 2 and 15, hence "%2F".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' ||
        c == '\'' || c == '(' || c == ')') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string decodeUriComponent(const std::string& text, bool plusIsSpace) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // An escape needs two hex digits after the percent sign; a malformed or cut-off one such as
    // "%4" is copied through unchanged.
    if (c == '%' && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 1]) &&
        std::isxdigit((unsigned char)text[i + 2])) {
      out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Going to the initial location here puts a first page in rootEntries_, which state() relies on.
// It also means that the constructor throws when no route matches that location.
Router::Router(RouterConfig config) : config_(std::move(config)) { go(config_.initialLocation); }

Router::~Router() = default;

Router& Router::of(BuildContext& context) {
  const RouterScope* scope = context.lookup<RouterScope>();
  if (!scope) throw std::logic_error("no Router above this context");
  return scope->router;
}

std::optional<RouteState> Router::match(const std::string& location) const {
  RouteState state;
  state.location = location;
  auto q = location.find('?');
  std::string rawPath = location.substr(0, q);
  state.path = decodeUriComponent(rawPath);
  if (q != std::string::npos) {
    std::string query = location.substr(q + 1);
    std::size_t start = 0;
    while (start <= query.size()) {
      std::size_t amp = query.find('&', start);
      std::string pair =
          query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      // Empty pairs are skipped, a key without "=" gets an empty value, and the last of several
      // equal keys wins: "a=1&&b&a=2" gives a "2" and b "".
      if (!pair.empty()) {
        auto eq = pair.find('=');
        std::string key = decodeUriComponent(pair.substr(0, eq), true);
        std::string value =
            eq == std::string::npos ? "" : decodeUriComponent(pair.substr(eq + 1), true);
        state.queryParameters[key] = value;
      }
      if (amp == std::string::npos) break;
      start = amp + 1;
    }
  }
  auto tryRoutes = [&](const std::vector<GoRoute>& routes) -> bool {
    for (const auto& route : routes) {
      if (matchPattern(route.path, rawPath, state.pathParameters)) {
        state.pattern = route.path;
        return true;
      }
    }
    return false;
  };
  // Shell routes come first and the first match in list order wins, so a literal path must stand
  // before a parameter pattern that would also accept it.
  if (config_.shell && tryRoutes(config_.shell->routes)) return state;
  if (tryRoutes(config_.routes)) return state;
  return std::nullopt;
}

std::shared_ptr<Router::Entry> Router::makeEntry(const std::string& location) {
  auto state = match(location);
  if (!state) throw std::invalid_argument("no route for " + location);
  auto entry = std::make_shared<Entry>();
  entry->state = *state;
  auto find = [&](const std::vector<GoRoute>& routes) -> const GoRoute* {
    for (const auto& r : routes) {
      if (r.path == state->pattern) return &r;
    }
    return nullptr;
  };
  if (config_.shell) entry->goRoute = find(config_.shell->routes);
  entry->inShell = entry->goRoute != nullptr;
  if (!entry->goRoute) entry->goRoute = find(config_.routes);
  const GoRoute* goRoute = entry->goRoute;
  // A copy, so the page is built with its own location even after the router has moved on.
  RouteState captured = entry->state;
  entry->route = pageRoute(
      [goRoute, captured](BuildContext& context) { return goRoute->builder(context, captured); });
  return entry;
}

void Router::go(const std::string& location) {
  // Made before anything is changed, so an unmatched location throws and leaves the current pages
  // as they are.
  auto entry = makeEntry(location);
  // Going to the page already at the bottom keeps it, and so its state.
  auto keepOrReplace = [&](std::vector<std::shared_ptr<Entry>>& entries) {
    // Compares the whole location, query included. Keeping the entry keeps its RoutePtr, by which
    // the navigator recognises the page; resize(1) drops what was pushed over it.
    if (!entries.empty() && entries.front()->state.location == location &&
        entries.front()->route != shellPage_) {
      entries.resize(1);
    } else {
      entries = {entry};
    }
  };
  if (entry->inShell) {
    keepOrReplace(shellEntries_);
    if (!shellPage_) {
      // Made once and reused by later calls, so the root navigator sees the same page while the
      // locations inside the shell change. The builder reads shellEntries_ when it runs, not a
      // copy taken here.
      shellPage_ = pageRoute([this](BuildContext& context) {
        const ShellRoute& shell = *config_.shell;
        std::vector<RoutePtr> pages;
        for (const auto& e : shellEntries_) pages.push_back(e->route);
        WidgetPtr child = make<Navigator>(Navigator::Args{
            .pages = pages,
            .onPopPage = [this](const RoutePtr& r, const std::any& v) { dropEntry(r, v); },
            .key = shell.navigatorKey});
        return shell.builder(context, state(), child);
      });
      shellEntry_ = std::make_shared<Entry>();
      shellEntry_->route = shellPage_;
    }
    rootEntries_ = {shellEntry_};
  } else {
    keepOrReplace(rootEntries_);
  }
  notifyListeners();
}

Future<std::any> Router::pushAny(const std::string& location,
                                 std::optional<std::type_index> resultType) {
  auto entry = makeEntry(location);
  entry->route->resultType = resultType;
  // A shell location joins the shell's stack if the shell is the bottom page; otherwise it is
  // shown as a plain page on the root stack.
  if (entry->inShell && !rootEntries_.empty() && rootEntries_.front()->route == shellPage_) {
    shellEntries_.push_back(entry);
  } else {
    rootEntries_.push_back(entry);
  }
  notifyListeners();
  return entry->route->result();
}

// Serves both navigators, so it looks in both stacks. The result isn't needed here: the route's
// own future delivers it.
void Router::dropEntry(const RoutePtr& route, const std::any&) {
  auto drop = [&](std::vector<std::shared_ptr<Entry>>& entries) {
    std::erase_if(entries, [&](const auto& e) { return e->route == route; });
  };
  drop(shellEntries_);
  drop(rootEntries_);
  notifyListeners();
}

const RouteState& Router::state() const {
  // A root page over the shell hides it, and shellEntries_ can still be filled after go has left
  // the shell, so the top of the root stack decides first.
  if (rootEntries_.back()->route != shellPage_ || shellEntries_.empty()) {
    return rootEntries_.back()->state;
  }
  return shellEntries_.back()->state;
}

const std::string& Router::location() const { return state().location; }

NavigatorState* Router::rootNavigator() const {
  return config_.rootNavigatorKey.currentState<NavigatorState>();
}

NavigatorState* Router::shellNavigator() const {
  return config_.shell ? config_.shell->navigatorKey.currentState<NavigatorState>() : nullptr;
}

// Does nothing when both navigators are down to one route. Guards can't refuse this pop;
// handleBack is the way that asks them.
void Router::pop(std::any result) {
  NavigatorState* root = rootNavigator();
  if (root && root->canPop()) {
    root->pop(std::move(result));
    return;
  }
  NavigatorState* shell = shellNavigator();
  if (shell && shell->canPop()) shell->pop(std::move(result));
}

bool Router::canPop() const {
  NavigatorState* root = rootNavigator();
  NavigatorState* shell = shellNavigator();
  return (root && root->canPop()) || (shell && shell->canPop());
}

bool Router::handleBack() {
  NavigatorState* root = rootNavigator();
  if (root && root->canPop()) return root->maybePop();
  NavigatorState* shell = shellNavigator();
  if (shell && shell->canPop()) return shell->maybePop();
  // Neither navigator has a route to spare here, but a guard on the last one can still refuse,
  // which counts as used. The shell's page is asked before the root's; false means that nobody
  // took the action.
  if (shell && shell->maybePop()) return true;
  return root && root->maybePop();
}

WidgetPtr Router::build() {
  std::vector<RoutePtr> pages;
  for (const auto& e : rootEntries_) pages.push_back(e->route);
  return make<Navigator>(Navigator::Args{
      .pages = pages,
      .onPopPage = [this](const RoutePtr& r, const std::any& v) { dropEntry(r, v); },
      .key = config_.rootNavigatorKey});
}

WidgetPtr RouterView(Router& router) { return make<RouterViewWidget>(router); }

}  // namespace ui
