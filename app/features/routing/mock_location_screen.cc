/*
 * Shows the mock location screen: a setup card while the feature is unavailable, the active place,
 * a search with its result, and the favourites. The active place and the favourites are watched
 * from providers, so they redraw when a notifier publishes, while availability, the running search
 * and the found place are local state changed through setState. User actions start tasks tied to
 * the screen, which call the controller or the search service and then report by message.
 * Availability is checked on opening, on return to the application, on request and after a refused
 * start.
 */
#include "app/features/routing/mock_location_screen.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "app/core/util/text.h"
#include "app/features/routing/geocoding_service.h"
#include "app/features/routing/mock_location_controller.h"
#include "app/l10n/app_localizations.h"
#include "ui/app/app.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/element.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

// Four decimals, about eleven metres of latitude: 55.75 and 37.62 give "55.7500, 37.6200".
// snprintf never writes past the buffer and would cut a longer text.
std::string coordinates(const MockLocation& place) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f, %.4f", place.lat, place.lng);
  return text;
}

// While a check runs, the second button gets no handler, which disables it, and a progress ring
// takes the place of its icon. The caller decides when the card is shown.
ui::WidgetPtr devSetupCard(const AppLocalizations& t, const ui::ThemeData& theme, bool checking,
                           std::function<void()> openSettings, std::function<void()> checkAgain) {
  return ui::Card(
      {.child = ui::Padding(
           ui::EdgeInsets::all(16),
           ui::Column(ui::FlexArgs{
               .children =
                   {ui::Text(t.miscDevSetupNeeded(),
                             {.style = ui::TextStyle{.fontWeight = ui::FontWeight::bold}}),
                    ui::Text(t.miscDevSetupInstructions()),
                    ui::Wrap({.children =
                                  {ui::FilledButton({.onPressed = std::move(openSettings),
                                                     .child = ui::Text(t.miscDevSettings()),
                                                     .icon = ui::Icon({.name = "settings"})}),
                                   ui::OutlinedButton(
                                       {.onPressed = checking ? nullptr : checkAgain,
                                        .child = ui::Text(t.miscCheckAgain()),
                                        .icon = checking ? ui::CircularProgressIndicator(
                                                               {.size = 16.0, .strokeWidth = 2.0})
                                                         : ui::Icon({.name = "refresh"}),
                                        .key = ui::Key("mock-check-again")})},
                              .spacing = 8,
                              .runSpacing = 8})},
               .crossAxisAlignment = ui::CrossAxisAlignment::start,
               .spacing = 8})),
       .color = theme.colorScheme.tertiaryContainer,
       .key = ui::Key("mock-dev-setup")});
}

class Screen : public ui::ConsumerStatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

// Holds what must survive a rebuild: the text field's controller, the last found place and the
// flags of the running work. The flags both drive the drawing and, for the search, keep a second
// one from starting.
class ScreenState : public ui::ConsumerState<Screen> {
 public:
  void initState() override {
    lifecycle_ = std::make_unique<ui::AppLifecycleListener>(
        context().view(), ui::View::LifecycleListener{.onStateChange = [this](auto state) {
          // The user may have changed the developer settings in the meantime, so coming back to
          // the application checks again without a tap.
          if (state == ui::AppLifecycleState::resumed) recheck();
        }});
    // checking_ is already true at this point, so recheck() starts its task without calling
    // setState during initialisation.
    recheck();
  }
  // The listener's callback uses this state, so it has to go before the state does.
  void dispose() override { lifecycle_.reset(); }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    const auto& theme = ui::Theme::of(context);
    // Watched, so that start, stop and reconcile show up here without any local copy; the
    // controller below is only read, as it draws nothing.
    const std::optional<MockLocation>& active = ref().watch(activeMockProvider);
    const std::vector<MockLocation>& favourites = ref().watch(mockFavoritesProvider).places;
    auto controller = ref().read(mockLocationControllerProvider);
    ui::Widgets items;
    // available_ starts as false, so the card is there from the first frame until a check has
    // succeeded.
    if (!available_) {
      // The handler holds its own share of the controller, which keeps it alive for as long as the
      // card can be pressed.
      items.push_back(devSetupCard(
          t, theme, checking_, [controller] { ui::spawn(controller->openDevSettings()); },
          [this] { recheck(); }));
    }
    // Independent of availability: an active place can be stopped even while the setup card is
    // shown.
    if (active) {
      items.push_back(ui::Card(
          {.child = ui::ListTile({.leading = ui::Icon({.name = "my_location"}),
                                  .title = ui::Text(t.miscMockActive(active->name)),
                                  .subtitle = ui::Text(coordinates(*active)),
                                  .trailing = ui::TonalButton({.onPressed = [this] { stop(); },
                                                               .child = ui::Text(t.miscStop()),
                                                               .key = ui::Key("mock-stop")})}),
           .color = theme.colorScheme.primaryContainer}));
    }
    items.push_back(ui::Padding(
        {4, 16, 4, 8}, ui::Text(t.miscFindPlace(), {.style = theme.textTheme.titleMedium})));
    // The keyboard's search action and the button lead to the same search(). Only the button is
    // disabled during a search, so search() has to check for itself.
    items.push_back(ui::Row(ui::FlexArgs{
        .children =
            {ui::Expanded(ui::TextField({.controller = &query_,
                                         .hint = t.miscPlaceSearchHint(),
                                         .prefixIcon = ui::Icon({.name = "search"}),
                                         .inputAction = ui::InputAction::search,
                                         .autofocus = true,
                                         .onSubmitted = [this](const std::string&) { search(); },
                                         .key = ui::Key("mock-query")})),
             ui::FilledButton(
                 {.onPressed = searching_ ? nullptr : std::function<void()>([this] { search(); }),
                  .child = searching_
                               ? ui::CircularProgressIndicator({.size = 18.0, .strokeWidth = 2.0})
                               : ui::Text(t.miscFind()),
                  .key = ui::Key("mock-find")})},
        .spacing = 8}));
    // The previous result stays visible while a new search runs and is replaced, or removed, when
    // that one ends.
    if (found_) items.push_back(foundCard(t, *found_));
    items.push_back(ui::Padding(
        {4, 16, 4, 8}, ui::Row({ui::Expanded(ui::Text(t.miscFavoritePlaces(),
                                                      {.style = theme.textTheme.titleMedium})),
                                ui::Text(std::to_string(favourites.size()),
                                         {.key = ui::Key("mock-favourite-count")})})));
    if (favourites.empty()) items.push_back(ui::Text(t.miscFavoritesEmpty()));
    // The index goes into the widget keys, so after a removal the rows below take over the keys
    // one lower.
    for (std::size_t i = 0; i < favourites.size(); ++i) {
      items.push_back(favouriteCard(theme, favourites[i], active, i));
    }
    return ui::Scaffold({.appBar = ui::AppBar({.title = ui::Text(t.miscMockLocationTitle())}),
                         .body = ui::SingleChildScrollView(
                             {.child = ui::Column(ui::FlexArgs{
                                  .children = std::move(items),
                                  .crossAxisAlignment = ui::CrossAxisAlignment::stretch}),
                              .padding = ui::EdgeInsets::all(16)})});
  }

 private:
  // The place is copied into both handlers because the reference points into found_, which a later
  // search replaces. Adding to the favourites leaves the card as it is, and a repeated press adds
  // nothing, since the notifier compares spots.
  ui::WidgetPtr foundCard(const AppLocalizations& t, const MockLocation& place) {
    auto favourites = ref().read(mockFavoritesProvider.notifier());
    return ui::Card(
        {.child = ui::ListTile(
             {.leading = ui::Icon({.name = "place"}),
              .title = ui::Text(place.name),
              .subtitle = ui::Text(coordinates(place)),
              .trailing = ui::Row(ui::FlexArgs{
                  .children = {ui::IconButton(
                                   {.onPressed = [favourites,
                                                  place] { ui::spawn(favourites->add(place)); },
                                    .icon = ui::Icon({.name = "star_border"}),
                                    .tooltip = t.miscAddToFavorites(),
                                    .key = ui::Key("mock-add-favourite")}),
                               ui::FilledButton({.onPressed = [this, place] { start(place); },
                                                 .child = ui::Text(t.miscStart()),
                                                 .key = ui::Key("mock-start")})},
                  .mainAxisSize = ui::MainAxisSize::min})}),
         .key = ui::Key("mock-found")});
  }

  ui::WidgetPtr favouriteCard(const ui::ThemeData& theme, const MockLocation& place,
                              const std::optional<MockLocation>& active, std::size_t index) {
    auto favourites = ref().read(mockFavoritesProvider.notifier());
    // Matched by spot and not by name, so a favourite is marked even when the place was started
    // under another name.
    const bool current = active && active->sameSpot(place);
    return ui::Card(
        {.child = ui::ListTile(
             {.leading = current
                             ? ui::Icon({.name = "my_location", .color = theme.colorScheme.primary})
                             : ui::Icon({.name = "star"}),
              .title = ui::Text(place.name),
              .subtitle = ui::Text(coordinates(place)),
              .trailing = ui::IconButton(
                  {.onPressed = [favourites, place] { ui::spawn(favourites->remove(place)); },
                   .icon = ui::Icon({.name = "delete_outline"}),
                   .key = ui::Key("mock-remove:" + std::to_string(index))}),
              .onTap = [this, place] { start(place); },
              .key = ui::Key("mock-favourite:" + std::to_string(index))})});
  }

  // Runs the availability check and then brings the active place into line with the program. The
  // order of results matters little to the user: the reconciled place arrives through its
  // provider, the availability through the setState at the end.
  void recheck() {
    // Skipped when the flag is set already, as in the first call from initState; the check itself
    // is started in either case.
    if (!checking_) setState([this] { checking_ = true; });
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      auto controller = c.read(mockLocationControllerProvider);
      bool available = co_await controller->isAvailable();
      // Its result is not needed, because the watched provider redraws the active card when
      // something changed.
      co_await controller->reconcile();
      // Both fields change in one step, so no frame shows the finished check with the old
      // availability.
      setState([&] {
        available_ = available;
        checking_ = false;
      });
    });
  }

  void search() {
    // A copy, so that typing on during the search does not alter the text being searched.
    std::string text(query_.text());
    // Blank text is dropped silently here; otherwise the service would return none without a
    // request and the user would read that no place was found.
    if (searching_ || trimText(text).empty()) return;
    setState([this] { searching_ = true; });
    ui::spawnFor(*this, [this, text](ui::SafeContext c) -> ui::Task<void> {
      auto found = co_await c.read(geocodingServiceProvider)->search(text);
      setState([&] {
        // An empty result is stored too, which takes away the card of an earlier search.
        found_ = found;
        searching_ = false;
      });
      if (!found) c.showMessage(c.texts<AppLocalizations>().miscPlaceNotFound());
    });
  }

  // Taken by value and copied into the task, since the card it came from may be rebuilt or gone
  // before the program answers.
  void start(MockLocation place) {
    ui::spawnFor(*this, [this, place](ui::SafeContext c) -> ui::Task<void> {
      bool started = co_await c.read(mockLocationControllerProvider)->start(place);
      const auto& t = c.texts<AppLocalizations>();
      // On success the active card needs no update from here, as the controller has set the
      // watched place.
      if (started) {
        c.showMessage(t.miscMockEnabled(place.name));
        co_return;
      }
      c.showMessage(t.miscMockSelectProvider());
      // The refusal may mean that the feature is no longer available, so the check runs again and
      // can bring the setup card back.
      recheck();
    });
  }

  void stop() {
    // The task uses nothing of this state; the active card disappears when the controller clears
    // the watched place.
    ui::spawnFor(*this, [](ui::SafeContext c) -> ui::Task<void> {
      co_await c.read(mockLocationControllerProvider)->stop();
      c.showMessage(c.texts<AppLocalizations>().miscMockDisabled());
    });
  }

  // The text field gets a pointer to this controller, so it lives in the state, where it and the
  // typed text outlast each build.
  ui::TextEditingController query_;
  bool available_ = false;
  // Starts as true because initState begins a check at once, so the first frame already shows the
  // progress ring.
  bool checking_ = true;
  bool searching_ = false;
  std::optional<MockLocation> found_;
  std::unique_ptr<ui::AppLifecycleListener> lifecycle_;
};

std::unique_ptr<ui::StateBase> Screen::createState() const {
  return std::make_unique<ScreenState>();
}

}  // namespace

// The only way in from outside, as both classes are local to this file.
ui::WidgetPtr MockLocationScreen() { return std::make_shared<Screen>(); }

}  // namespace app
