/*
 * Wraps the routed page in navigation and picks the bottom bar or the rail on each build from the
 * window width. Taps, swipes and rail picks all end in goToDestination, which clears what lies
 * over the pages and then changes the location; that location returns through AppShell and decides
 * which destination is highlighted. A back press goes to handleAppBack, which tries a registered
 * handler, then the home screen, then leaving the app. In the wide layout two focus scopes, owned
 * by the state, pass focus to each other on the left and right arrows.
 */
#include "app/features/shell/app_shell.h"

#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/features/shell/folder_browser_tick.h"
#include "app/features/shell/shell_destinations.h"
#include "app/l10n/app_localizations.h"
#include "ui/focus/shortcuts.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/router/navigator.h"
#include "ui/router/router.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/element.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

// Height of the bar without the system inset, which bottomBar adds below it.
constexpr double kBottomBarHeight = 64;

// True for the initial press only, so a release never moves focus a second time.
bool isKeyDown(const ui::KeyEvent& event, ui::LogicalKey key) {
  return event.kind == ui::KeyEventKind::down && event.key == key;
}

// Focus into a scope that takes none itself: the node it had last, else its first.
void focusInto(ui::FocusManager& focus, ui::FocusScopeNode& scope) {
  // A scope that remembers a focused child gets it back, so returning to the rail or the content
  // resumes where the user left it.
  if (scope.focusedChild()) {
    scope.requestScopeFocus();
    return;
  }
  // An empty order means nothing in the scope can take focus; focus then stays where it was.
  auto order = focus.traversalOrder(scope);
  if (!order.empty()) order.front()->requestFocus();
}

ui::WidgetPtr bottomBar(ui::BuildContext& context, const std::vector<ShellDestination>& all,
                        int selected, const std::function<void(const std::string&)>& select) {
  const auto& scheme = ui::Theme::of(context).colorScheme;
  // The system area at the bottom is added to the height and then padded away, so the items keep
  // their full 64: an inset of 34 makes the bar 98 high.
  double inset = ui::MediaQuery::of(context).padding.bottom;
  std::vector<ui::WidgetPtr> items;
  for (std::size_t i = 0; i < all.size(); ++i) {
    bool on = static_cast<int>(i) == selected;
    // Copied for the tap handler, which outlives the caller's local list of destinations.
    std::string path = all[i].path;
    items.push_back(ui::Expanded(ui::GestureDetector(
        {.child = ui::Column(ui::FlexArgs{
             .children = {ui::Box({.child = ui::Center(ui::Icon({.name = all[i].icon,
                                                                 .outlined = all[i].outlined && !on,
                                                                 .size = 22.0})),
                                   .color =
                                       on ? std::optional(scheme.secondaryContainer) : std::nullopt,
                                   .radius = 16,
                                   .width = 56.0,
                                   .height = 32.0}),
                          ui::Text(
                              all[i].label,
                              {.style =
                                   ui::TextStyle{
                                       .fontSize = 9.0,
                                       .fontWeight =
                                           on ? ui::FontWeight::semiBold : ui::FontWeight::normal},
                               .textAlign = ui::TextAlign::center,
                               .maxLines = 2,
                               .ellipsis = true})},
             .mainAxisAlignment = ui::MainAxisAlignment::center}),
         .onTap = [select, path] { select(path); },
         .key = ui::Key("destination:" + path)})));
  }
  // The width is left open; the expanded items share whatever the parent gives.
  return ui::SizedBox(
      std::nullopt, kBottomBarHeight + inset,
      ui::Padding({0, 0, 0, inset}, ui::Row(ui::FlexArgs{.children = std::move(items)})));
}

// AppShell creates a new one for each location, so whatever has to outlast a change of screen
// belongs in AppShellState.
class AppShellWidget : public ui::ConsumerStatefulWidget {
 public:
  AppShellWidget(std::string location, ui::WidgetPtr child)
      : location(std::move(location)), child(std::move(child)) {}
  std::unique_ptr<ui::StateBase> createState() const override;

  std::string location;
  ui::WidgetPtr child;
};

class AppShellState : public ui::ConsumerState<AppShellWidget> {
 public:
  ui::WidgetPtr build(ui::BuildContext& frame) override {
    // canPop is false, so the system's back action never removes the shell itself; it arrives in
    // the callback with didPop false and is handled as the app's own back.
    return ui::PopScope(
        {.child = buildShell(frame), .canPop = false, .onPopInvoked = [this](bool didPop) {
           if (!didPop) handleAppBack(context());
         }});
  }

 private:
  // The wide and narrow layouts share the destinations and the selection, so both always agree on
  // which one is current. Callbacks use context() rather than `frame`, as they run after the build
  // has ended.
  ui::WidgetPtr buildShell(ui::BuildContext& frame) {
    const auto* texts = ui::Localizations::of<AppLocalizations>(frame);
    auto all = destinationsFor(*texts);
    int selected = selectedDestination(widget().location, all);
    double width = ui::MediaQuery::of(frame).size.width;
    // At exactly 720 the rail is already used.
    if (width < kRailMinWidth) {
      return ui::Column(ui::FlexArgs{
          .children = {
              ui::Expanded(ui::GestureDetector({.child = widget().child,
                                                .onHorizontalDragEnd =
                                                    [this, all, selected](ui::Offset velocity) {
                                                      // The list and the selection are captured by value,
                                                      // so a swipe is judged by what was on screen when
                                                      // the shell was built.
                                                      if (auto path = swipeTarget(
                                                              selected, velocity.x, all)) {
                                                        goToDestination(context(), *path);
                                                      }
                                                    }})),
              bottomBar(frame, all, selected,
                        [this](const std::string& path) { goToDestination(context(), path); })}});
    }
    if (!railFocusedOnce_) {
      // Set before the callback is queued, so that further builds in the same frame do not queue
      // another. It is never reset: later rebuilds must not pull focus out of the content.
      railFocusedOnce_ = true;
      // Has to wait for the end of the frame, because the rail built below is not in the tree yet
      // and has nothing to focus.
      ui::addPostFrameCallback(
          *this, [this] { focusInto(ui::View::of(context()).focusManager(), rail_); });
    }
    // A width of 900 gives the narrow rail with a label for every icon; 1200 gives the extended
    // one, for which the separate labels are switched off.
    bool extended = width >= kExtendedRailMinWidth;
    std::vector<ui::RailDestination> destinations;
    for (const auto& d : all) {
      destinations.push_back(
          {.icon = d.icon, .selectedIcon = d.icon, .outlined = d.outlined, .label = d.label});
    }
    auto rail = ui::NavigationRail(
        {.destinations = std::move(destinations),
         .selectedIndex = selected,
         .onDestinationSelected = [this,
                                   all](int index) { goToDestination(context(), all[index].path); },
         .extended = extended,
         .labels = extended ? ui::RailLabels::none : ui::RailLabels::all,
         .minWidth = 76.0,
         .background = ui::Color(0x00000000),
         .key = ui::Key("rail")});
    // Both scopes refuse focus for themselves, so it always rests on a real control inside them,
    // which is why focusInto looks for a child.
    return ui::SafeArea(ui::Row(ui::FlexArgs{
        .children = {ui::focusScope(
                         {.child = rail,
                          .focusNode = &rail_,
                          .onKeyEvent = [this](ui::FocusNode&,
                                               const ui::KeyEvent& e) { return onRailKey(e); },
                          .canRequestFocus = false,
                          .debugLabel = "rail"}),
                     ui::Divider({.thickness = 1, .axis = ui::Axis::vertical}),
                     ui::Expanded(ui::focusScope(
                         {.child = widget().child,
                          .focusNode = &content_,
                          .onKeyEvent = [this](ui::FocusNode&,
                                               const ui::KeyEvent& e) { return onContentKey(e); },
                          .canRequestFocus = false,
                          .debugLabel = "content"}))},
        .crossAxisAlignment = ui::CrossAxisAlignment::stretch}));
  }

  ui::KeyResult onRailKey(const ui::KeyEvent& event) {
    // Other keys are passed on as ignored, so the rail's own handling of up, down and activation
    // keeps working.
    if (!isKeyDown(event, ui::LogicalKey::arrowRight)) return ui::KeyResult::ignored;
    focusInto(ui::View::of(context()).focusManager(), content_);
    return ui::KeyResult::handled;
  }

  ui::KeyResult onContentKey(const ui::KeyEvent& event) {
    if (!isKeyDown(event, ui::LogicalKey::arrowLeft)) return ui::KeyResult::ignored;
    auto& focus = ui::View::of(context()).focusManager();
    ui::FocusNode* from = focus.primaryFocus();
    // Left first looks for a neighbour inside the current screen; only when there is none, or
    // nothing has focus, does it go over to the rail.
    if (!from || !focus.focusInDirectionFrom(*from, ui::TraversalDirection::left)) {
      focusInto(focus, rail_);
    }
    // Reported as handled in both cases, so that the same press does not move focus again further
    // up.
    return ui::KeyResult::handled;
  }

  // Members of the state because the tree receives their addresses; they have to stay in place
  // across rebuilds.
  ui::FocusScopeNode rail_{"rail"};
  ui::FocusScopeNode content_{"content"};
  bool railFocusedOnce_ = false;
};

std::unique_ptr<ui::StateBase> AppShellWidget::createState() const {
  return std::make_unique<AppShellState>();
}

}  // namespace

ui::WidgetPtr AppShell(std::string location, ui::WidgetPtr child) {
  return std::make_shared<AppShellWidget>(std::move(location), std::move(child));
}

void goToDestination(ui::BuildContext& context, const std::string& path) {
  auto& router = ui::Router::of(context);
  // Dialogs and full-screen routes on the root navigator go first, down to the one that holds the
  // shell.
  if (auto* root = router.rootNavigator()) root->popUntilFirst();
  if (auto* shell = router.shellNavigator()) {
    // Inside the shell, popping stops at the first route that is a page. The bottom route is
    // accepted as well, so the stack is never emptied even if that route is no page.
    shell->popUntil([shell](const ui::Route& route) {
      return shell->isPage(route) || &route == shell->routes().front().get();
    });
  }
  auto& container = ui::ProviderScope::containerOf(context);
  if (path == "/folder-browser") {
    // Raised on every choice, even when the folder browser is already shown; the location would
    // not change then, and only the counter tells it to return to the root.
    auto tick = container.read(folderBrowserResetTickProvider.notifier());
    tick->setState(tick->state() + 1);
  }
  // Comes last, so that the pops above act on the old stack and not on the new page.
  router.go(path);
}

void handleAppBack(ui::BuildContext& context) {
  auto& container = ui::ProviderScope::containerOf(context);
  auto slot = container.read(appBackHandlerProvider);
  // The current screen may take the back action by returning true. An empty slot, an empty handler
  // or false lets it continue to the steps below.
  if (slot && slot->handler && slot->handler()) return;
  // From any location other than home, back leads home first, so the app is left only from there.
  if (ui::Router::of(context).state().location != "/") {
    goToDestination(context, "/");
    return;
  }
  auto status = container.read(vpnStatusProvider);
  // While the tunnel is up or coming up, the app moves to the background instead of exiting, which
  // keeps it running.
  bool up = status.hasValue() &&
            (status.value() == VpnState::connected || status.value() == VpnState::connecting);
  if (up) {
    ui::spawn(container.read(vpnPlatformChannelProvider)->moveToBackground());
  } else {
    ui::View::of(context).requestExit();
  }
}

ui::KeyResult arrowFocusNav(ui::FocusNode& node, const ui::KeyEvent& event) {
  // Only the release is ignored here, whereas isKeyDown demands the initial press.
  if (event.kind == ui::KeyEventKind::up) return ui::KeyResult::ignored;
  ui::TraversalDirection direction;
  if (event.key == ui::LogicalKey::arrowDown) {
    direction = ui::TraversalDirection::down;
  } else if (event.key == ui::LogicalKey::arrowUp) {
    direction = ui::TraversalDirection::up;
  } else {
    return ui::KeyResult::ignored;
  }
  // A node outside the tree has no context and therefore no view to ask for a focus manager.
  if (node.context()) {
    ui::View::of(*node.context()).focusManager().focusInDirectionFrom(node, direction);
  }
  // Handled even when there is no neighbour in that direction, so the arrow does not also act on
  // something behind the field.
  return ui::KeyResult::handled;
}

}  // namespace app
