/*
 * Lists the installed applications, each with a dropdown that sends it direct, blocks it, ties it
 * to a server or leaves it to the main choice. The search text and the system switch live in
 * providers, and a change to either redraws the page with a newly filtered and sorted list. The
 * dropdown works with text keys: routeRuleKeyOf() makes one from a stored rule, and applyChoice()
 * turns the chosen one back into a rule, stores it and has the VPN controller reapply. Both
 * directions and the list in appRow() must keep to the same keys.
 */
#include "app/features/routing/routing_screen.h"

#include <algorithm>
#include <memory>

#include "app/core/storage/text_case.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/features/routing/app_icon.h"
#include "app/features/routing/installed_apps.h"
#include "app/features/routing/load_error_text.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

const ui::StateProvider<std::string> routingSearchQueryProvider([](ui::Ref&) {
  return std::string();
});
// Also the argument of installedAppsProvider, so switching it moves the page to another list with
// its own loading and error state.
const ui::StateProvider<bool> routingIncludeSystemProvider([](ui::Ref&) { return false; });

namespace {

// Keeps server ids apart from the fixed keys: a server whose id is "direct" gets "srv:direct" and
// cannot be mistaken for the direct route.
constexpr std::string_view kServerPrefix = "srv:";

std::string routeRuleKeyOf(const AppRouteRule& rule) {
  switch (rule.target) {
    case RouteTarget::direct:
      return "direct";
    case RouteTarget::block:
      return "block";
    case RouteTarget::server:
      // A server rule without an id names no server and is shown as the default.
      if (rule.serverId) return std::string(kServerPrefix) + *rule.serverId;
      return "default";
    case RouteTarget::useDefault:
      return "default";
  }
  return "default";
}

// Applications sent direct or blocked first, then by name.
std::vector<InstalledApp> sortedForRules(std::vector<InstalledApp> apps,
                                         const std::vector<AppRouteRule>& rules) {
  // Rules that tie an application to a server do not pin it; only direct and block do.
  auto pinned = [&rules](const InstalledApp& app) {
    return std::ranges::any_of(rules, [&app](const AppRouteRule& rule) {
      return rule.packageName == app.packageName &&
             (rule.target == RouteTarget::direct || rule.target == RouteTarget::block);
    });
  };
  // Direct and blocked applications form one group, so a blocked "Zebra" comes before an "Alpha"
  // without a rule. Names are compared in lower case, and the stable sort keeps equal names in the
  // order they came.
  std::ranges::stable_sort(apps, [&](const InstalledApp& a, const InstalledApp& b) {
    const bool pa = pinned(a), pb = pinned(b);
    if (pa != pb) return pa;
    return lowerCase(a.appName) < lowerCase(b.appName);
  });
  return apps;
}

// Stores the choice, then lets a running tunnel take it.
ui::Task<void> applyChoice(ui::ProviderContainer& container, InstalledApp app, std::string value) {
  auto rules = container.read(routingRulesProvider.notifier());
  // The default is kept as the absence of a rule, so choosing it deletes the entry instead of
  // storing one.
  if (value == "default") {
    auto removed = rules->remove(app.packageName);
    co_await std::move(removed);
  } else {
    // Starts as a server rule; the branches for direct and block replace the target and leave the
    // id empty.
    AppRouteRule rule{app.packageName, app.uid, RouteTarget::server};
    if (value == "direct") {
      rule.target = RouteTarget::direct;
    } else if (value == "block") {
      rule.target = RouteTarget::block;
    } else {
      // Whatever is left is taken as prefix and id, so "srv:nl" gives "nl". Only keys built by
      // appRow() may get here: substr() throws on a text shorter than the prefix.
      rule.serverId = value.substr(kServerPrefix.size());
    }
    auto stored = rules->upsert(std::move(rule));
    co_await std::move(stored);
  }
  // Comes after the awaited store because the controller is not given the rule itself.
  auto controller = container.read(vpnControllerProvider);
  co_await controller->reapplyIfActive();
}

ui::WidgetPtr appRow(ui::BuildContext& context, const AppLocalizations& t, const InstalledApp& app,
                     const std::vector<AppRouteRule>& rules, const std::vector<Server>& servers) {
  auto rule = std::ranges::find(rules, app.packageName, &AppRouteRule::packageName);
  const std::string current =
      routeRuleKey(rule == rules.end() ? std::nullopt : std::optional(*rule));
  // The two lists run in parallel, and the index from the dropdown is looked up in values.
  // Anything added to one must be added to the other at the same place; the first server has index
  // 3.
  std::vector<std::string> values{"default", "direct", "block"};
  std::vector<std::string> labels{t.routingMain(), t.routingDirect(), t.routingBlock()};
  for (const Server& server : servers) {
    values.push_back(std::string(kServerPrefix) + server.id());
    labels.push_back(server.name());
  }
  std::optional<int> selected;
  // A rule may name a server that is no longer in the list. Then nothing is selected, and the
  // stored rule stays until the user picks something.
  if (auto at = std::ranges::find(values, current); at != values.end()) {
    selected = int(at - values.begin());
  }
  // The dropdown's callback keeps this reference after the row is built, so the container has to
  // outlive the row. It copies the application and the keys.
  auto& container = ui::ProviderScope::containerOf(context);
  return ui::ListTile(
      {.leading = AppIconOnce(app.packageName),
       .title = ui::Text(app.appName, {.maxLines = 1, .ellipsis = true}),
       .subtitle = ui::Text(app.packageName + " • UID " + std::to_string(app.uid),
                            {.maxLines = 1, .ellipsis = true}),
       .trailing = ui::Dropdown({.items = std::move(labels),
                                 .selected = selected,
                                 .onChanged =
                                     [&container, app, values](int index) {
                                       // Guards the lookup below against an index outside the
                                       // list, negative ones included.
                                       if (index < 0 || std::size_t(index) >= values.size()) return;
                                       ui::spawn(
                                           applyChoice(container, app, values[std::size_t(index)]));
                                     },
                                 .key = ui::Key("route:" + app.packageName)})});
}

class Screen : public ui::ConsumerStatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

// Owns the search field's controller, so the text being typed survives the redraw that each
// keystroke causes.
class ScreenState : public ui::ConsumerState<Screen> {
 public:
  // The query may already be set when the page opens; without this the list would be filtered
  // while the field looked empty.
  void initState() override { search_.setText(ref().read(routingSearchQueryProvider)); }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    const bool includeSystem = ref().watch(routingIncludeSystemProvider);
    // Notifiers are only read, as they serve for writing; the values themselves are watched, here
    // and in body().
    auto query = ref().read(routingSearchQueryProvider.notifier());
    auto system = ref().read(routingIncludeSystemProvider.notifier());
    auto searchField = ui::Padding(
        {16, 0, 16, 12},
        ui::TextField({.controller = &search_,
                       .decoration = ui::FieldDecoration::filled,
                       .hint = t.routingSearch(),
                       .prefixIcon = ui::Icon({.name = "search"}),
                       .autofocus = true,
                       .onChanged = [query](const std::string& text) { query->setState(text); },
                       .key = ui::Key("routing-search")}));
    return ui::Scaffold(
        {.appBar = ui::AppBar(
             {.title = ui::Text(t.routingTitle()),
              .actions =
                  {ui::IconButton(
                       {.onPressed = ui::asyncCallback(context,
                                                       [](ui::SafeContext c) -> ui::Task<void> {
                                                         c.push("/split-tunneling");
                                                         co_return;
                                                       }),
                        .icon = ui::Icon({.name = "call_split"}),
                        .tooltip = t.routingSimpleSplitTunnel()}),
                   ui::IconButton(
                       {.onPressed = [system, includeSystem] { system->setState(!includeSystem); },
                        .icon = ui::Icon({.name = includeSystem ? "visibility" : "visibility_off"}),
                        .tooltip = t.routingSystemApps()})},
              .bottom = searchField}),
         .body = body(t, includeSystem),
         .key = ui::Key("page:/routing")});
  }

 private:
  ui::WidgetPtr body(const AppLocalizations& t, bool includeSystem) {
    // All four are watched before the first return, so the page follows each of them in the
    // loading and error states too.
    const auto& apps = ref().watch(installedAppsProvider(includeSystem));
    const auto& rules = ref().watch(routingRulesProvider);
    const auto& servers = ref().watch(serversProvider);
    const std::string& query = ref().watch(routingSearchQueryProvider);
    // Checked before the missing value, since a failed first load has none either and would
    // otherwise look like endless loading.
    if (apps.hasError())
      return ui::Center(ui::Text(t.routingLoadFailed(loadErrorText(apps.error()))));
    if (!apps.hasValue()) {
      return ui::Center(
          ui::Column(ui::FlexArgs{.children = {ui::CircularProgressIndicator(), ui::Gap(16),
                                               ui::Text(t.routingLoadingApps())},
                                  .mainAxisAlignment = ui::MainAxisAlignment::center}));
    }
    // Filtering first leaves less to sort. An empty result covers both a search without a match
    // and a device list without entries.
    auto shown = sortedForRules(appsMatching(apps.value(), query), rules);
    if (shown.empty()) return ui::Center(ui::Text(t.routingNothingFound()));
    // Rows are built after this function has returned, so the builders hold copies of the list,
    // the rules and the servers. Rows are keyed by package name because a new rule can move an
    // application to the top, and its row should move with it.
    return ui::ListView(
        {.itemCount = int(shown.size()),
         .itemBuilder =
             [shown, rules, servers](ui::BuildContext& row, int i) {
               return appRow(row, *ui::Localizations::of<AppLocalizations>(row),
                             shown[std::size_t(i)], rules, servers);
             },
         .itemKey = [shown](int i) { return ui::Key::of(shown[std::size_t(i)].packageName); }});
  }

  ui::TextEditingController search_;
};

std::unique_ptr<ui::StateBase> Screen::createState() const {
  return std::make_unique<ScreenState>();
}

}  // namespace

// No rule and a rule for the default give the same key, so the dropdown shows both alike.
std::string routeRuleKey(const std::optional<AppRouteRule>& rule) {
  return rule ? routeRuleKeyOf(*rule) : "default";
}

ui::WidgetPtr RoutingScreen() { return std::make_shared<Screen>(); }

}  // namespace app
