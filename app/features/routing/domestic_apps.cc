/*
 * Lets the user choose which applications count as domestic, through a summary button and the
 * sheet it opens. Both watch the same two providers: the installed applications, which supply
 * names and uids, and the bypass list, which holds the chosen ids. The sheet keeps only its search
 * text and a busy flag to itself. Ticks and automatic detection go to the bypass list's notifier,
 * and the watched list then brings the change back to the rows and the summary.
 */
#include "app/features/routing/domestic_apps.h"

#include <algorithm>

#include "app/core/models/installed_app.h"
#include "app/core/storage/text_case.h"
#include "app/core/vpn/server_selection.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/ru_apps_bypass_notifier.h"
#include "app/features/routing/domestic_summary.h"
#include "app/features/routing/routing_colors.h"
#include "app/features/shell/app_shell.h"
#include "app/l10n/app_localizations.h"
#include "ui/focus/focus_node.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/screen/spawn_for.h"
#include "ui/state/future_provider.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

using InstalledApps = std::vector<InstalledApp>;

// Sorting by lower-case name puts "maps" between "Bank" and "Zoo"; comparing the raw bytes would
// put it last. The sort is stable, so applications with equal names keep the order in which the
// platform reported them.
const auto installedAppsProvider =
    ui::FutureProvider<InstalledApps>::autoDispose([](ui::Ref& ref) -> ui::Task<InstalledApps> {
      auto channel = ref.read(vpnPlatformChannelProvider);
      InstalledApps apps = co_await channel->getInstalledApps(false);
      std::ranges::stable_sort(apps, [](const InstalledApp& a, const InstalledApp& b) {
        return lowerCase(a.appName) < lowerCase(b.appName);
      });
      co_return apps;
    });

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::ranges::find(ids, id) != ids.end();
}

// Carries no arguments: the state takes what it shows from the providers, so the opener has
// nothing to pass in.
class RuAppsSheet : public ui::ConsumerStatefulWidget {
 public:
  RuAppsSheet() : ui::ConsumerStatefulWidget(ui::Key("ru-apps-sheet")) {}
  std::unique_ptr<ui::StateBase> createState() const override;
};

class RuAppsSheetState : public ui::ConsumerState<RuAppsSheet> {
 public:
  void initState() override { search_.onKeyEvent = arrowFocusNav; }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    const auto& theme = ui::Theme::of(context);
    // Only the direct selection gets the "direct" text; any other target, automatic ones included,
    // gets the text about following the server.
    bool direct = ref().watch(ruRouteTargetProvider) == kDirectSelection;
    // While computing_ is set, onPressed is an empty function, so the button cannot start a second
    // detection on top of the running one. The infinite width makes it fill the row.
    ui::WidgetPtr compute = ui::SizedBox(
        ui::infinity, std::nullopt,
        ui::TonalButton(
            {.onPressed = computing_ ? std::function<void()>()
                                     : std::function<void()>([this] { recompute(); }),
             .child = ui::Text(computing_ ? t.routingComputing() : t.routingComputeAuto()),
             .icon = computing_ ? ui::CircularProgressIndicator({.size = 16.0, .strokeWidth = 2.0})
                                : ui::Icon({.name = "auto_fix_high"}),
             .autofocus = true,
             .key = ui::Key("ru-apps-compute")}));
    return DomesticSheetFrame(
        context,
        ui::Padding(
            ui::EdgeInsets::all(16),
            ui::Column(ui::FlexArgs{
                .children =
                    {ui::Text(t.routingRussianApps(),
                              {.style = ui::TextStyle{.fontSize = 16.0,
                                                      .fontWeight = ui::FontWeight::bold}}),
                     ui::SizedBox(std::nullopt, 8),
                     ui::Text(direct ? t.routingRuAppsDirect() : t.routingRuAppsFollowsServer(),
                              {.style = theme.textTheme.bodySmall}),
                     ui::SizedBox(std::nullopt, 8), compute, ui::SizedBox(std::nullopt, 8),
                     ui::TextField({.focusNode = &search_,
                                    .hint = t.routingSearchApp(),
                                    .prefixIcon = ui::Icon({.name = "search"}),
                                    .onChanged =
                                        [this](const std::string& text) {
                                          // Lowered once here, because appList compares it with
                                          // lower-case names. A query stored with capitals would
                                          // match nothing.
                                          setState([&] { query_ = lowerCase(text); });
                                        },
                                    .key = ui::Key("ru-apps-search")}),
                     ui::Expanded(appList(t))},
                .crossAxisAlignment = ui::CrossAxisAlignment::stretch})));
  }

 private:
  ui::WidgetPtr appList(const AppLocalizations& t) {
    const auto& installed = ref().watch(installedAppsProvider);
    // An error counts only when there is no value. If a list is at hand along with an error, the
    // list is still shown.
    if (installed.hasError() && !installed.hasValue()) {
      return ui::Center(ui::Text(t.routingFailedGetList()));
    }
    if (!installed.hasValue()) return ui::Center(ui::CircularProgressIndicator());
    InstalledApps shown;
    for (const InstalledApp& app : installed.value()) {
      // An empty query is found at position 0 of any string, so the full list shows before
      // anything is typed. Either field may match: "m.ma" finds the application m.maps, whose name
      // "maps" does not contain it.
      if (lowerCase(app.appName).find(query_) != std::string::npos ||
          lowerCase(app.packageName).find(query_) != std::string::npos) {
        shown.push_back(app);
      }
    }
    if (shown.empty()) return ui::Center(ui::Text(t.routingNothingFound()));
    // Copied for the row builder, which runs after this method returns. Since the provider is
    // watched, a change to it rebuilds the list with fresh ticks.
    std::vector<std::string> selected = ref().watch(ruAppsBypassProvider);
    return ui::ListView(
        {.itemCount = int(shown.size()),
         .itemBuilder =
             [this, shown, selected](ui::BuildContext&, int i) {
               const InstalledApp& app = shown[std::size_t(i)];
               bool ticked = contains(selected, app.packageName);
               // The direction of a toggle comes from the tick this row was built with, not from
               // the checkbox's own argument, which is ignored.
               return ui::CheckboxListTile(
                   {.title = ui::Text(app.appName),
                    .subtitle = ui::Text(app.packageName, {.maxLines = 1, .ellipsis = true}),
                    .value = ticked,
                    .onChanged = [this, app, ticked](bool) { toggle(app, ticked); }});
             },
         .itemKey = [shown](int i) { return ui::Key::of(shown[std::size_t(i)].packageName); }});
  }

  // Takes the application by value, as the task may still need its id and uid after the row that
  // was tapped has been rebuilt. The tick itself is not changed here; it follows once the notifier
  // has updated the list.
  void toggle(InstalledApp app, bool wasSelected) {
    ui::spawnFor(*this, [app, wasSelected](ui::SafeContext c) -> ui::Task<void> {
      auto apps = c.read(ruAppsBypassProvider.notifier());
      if (wasSelected) {
        co_await apps->removeApp(app.packageName);
      } else {
        // Adding passes the uid as well, because a rule made for the application stores it;
        // removal needs the id alone.
        co_await apps->addApp(app.packageName, app.uid);
      }
    });
  }

  void recompute() {
    // Set before the task starts, so the button already shows its busy state while detection runs.
    setState([&] { computing_ = true; });
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      int count = co_await c.read(ruAppsBypassProvider.notifier())->recompute();
      // Cleared before the result is looked at, so a failed detection also makes the button usable
      // again.
      setState([&] { computing_ = false; });
      const auto& t = c.texts<AppLocalizations>();
      // A negative count means that detection failed. Zero is a valid result and is reported as a
      // number found.
      c.showMessage(count < 0 ? t.routingFailedAnalyzeApps() : t.routingFoundRussianApps(count));
    });
  }

  std::string query_;
  bool computing_ = false;
  ui::FocusNode search_{"ru-apps-search"};
};

std::unique_ptr<ui::StateBase> RuAppsSheet::createState() const {
  return std::make_unique<RuAppsSheetState>();
}

}  // namespace

ui::WidgetPtr RuAppsSection::build(ui::BuildContext& context, ui::WidgetRef& ref) const {
  const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
  // Null until the installed list has been loaded, and also when loading failed without a value.
  // The summary then falls back to ids and does not wait.
  const InstalledApps* installed = ref.watch(installedAppsProvider).valueOrNull();
  std::vector<std::string> names;
  for (const std::string& id : ref.watch(ruAppsBypassProvider)) {
    // The id stays as the name when no installed application has it, so a chosen application that
    // the platform does not list still appears in the summary.
    std::string name = id;
    if (installed) {
      auto app = std::ranges::find(*installed, id, &InstalledApp::packageName);
      if (app != installed->end()) name = app->appName;
    }
    names.push_back(std::move(name));
  }
  auto open = ui::asyncCallback(
      context, [](ui::SafeContext c) { return openDomesticSheet(c, ui::make<RuAppsSheet>()); });
  return DomesticSummaryButton(t.routingRussianApps(), "travel_explore",
                               domesticSummary(names, t.routingNotSelected()), std::move(open),
                               ui::Key("ru-apps"));
}

}  // namespace app
