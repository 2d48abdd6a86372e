#pragma once

// The frame of a screen: scaffold, title bar, navigation rail, tabs and pager.
//
// Kinds and props:
//   "scaffold"  background; places "appBar", "body", "fab", "bottomBar"
//   "appBar"    centerTitle, background, height; places "leading", "title", "actions",
//               "bottom"
//   "navigationRail"  selectedIndex, extended, labelType ("none"|"selected"|"all"),
//               minWidth, background; places "leading", "destination" (each a "destination":
//               props label, icon, selectedIcon, outlined); event changed (value: index)
//   "tabBar"    tabs (list of labels), selected; event changed (value: index)
//   "pager"     page (edited), swipe (bool); children are the pages; event pageSettled
//               (value: index)
//   "gesture"   the handlers it has; mouseOnly (pans start only from a mouse)
//   "pointerListener"  passThrough; events pointerDown, pointerUp, pointerCancel, pointerSignal.
//               Every listener on the way hears a press and a wheel turn; only the innermost
//               hears the release.
//   "dropRegion" events dropEnter, dropOver, dropLeave, drop (value: file URIs)
//   "dragSource" uris, operation ("copy"|"move": copy and move), deferred (bool), ready (int);
//               events dragStarted (value "requested" for a deferred drag), dragEnded

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/widgets/change_notifier.h"
#include "ui/widgets/primitive.h"
#include "ui/widgets/style.h"

namespace ui {

struct ScaffoldArgs {
  WidgetPtr appBar;
  WidgetPtr body;
  WidgetPtr floatingActionButton;
  WidgetPtr bottomBar;
  std::optional<Color> background;
  Key key;
};
WidgetPtr Scaffold(ScaffoldArgs args);

struct AppBarArgs {
  WidgetPtr leading;
  WidgetPtr title;
  std::vector<WidgetPtr> actions;
  WidgetPtr bottom;
  bool centerTitle = false;
  std::optional<Color> background;
  std::optional<double> height;
  Key key;
};
WidgetPtr AppBar(AppBarArgs args);

struct RailDestination {
  std::string icon;
  std::string selectedIcon;
  bool outlined = false;
  std::string label;
};
enum class RailLabels { none, selected, all };
struct NavigationRailArgs {
  std::vector<RailDestination> destinations;
  int selectedIndex = 0;
  std::function<void(int)> onDestinationSelected;
  bool extended = false;
  RailLabels labels = RailLabels::all;
  std::optional<double> minWidth;
  std::optional<Color> background;
  WidgetPtr leading;
  Key key;
};
WidgetPtr NavigationRail(NavigationRailArgs args);

// The selected tab, shared by a tab bar and its pages.
class TabController : public ChangeNotifier {
 public:
  explicit TabController(int length, int initialIndex = 0)
      : length_(length), index_(initialIndex) {}
  int length() const { return length_; }
  int index() const { return index_; }
  void animateTo(int index);

 private:
  int length_;
  int index_;
};

WidgetPtr TabBar(TabController& controller, std::vector<std::string> tabs, Key key = {});
WidgetPtr TabBarView(TabController& controller, std::vector<WidgetPtr> pages, Key key = {});

class PageController : public ChangeNotifier {
 public:
  explicit PageController(int initialPage = 0) : page_(initialPage) {}
  int page() const { return page_; }
  void jumpToPage(int page);
  // No animations in this app: the same as jumpToPage.
  void animateToPage(int page) { jumpToPage(page); }

 private:
  int page_;
};

struct PageViewArgs {
  std::vector<WidgetPtr> pages;
  // None: the pager keeps its own page, from 0, for as long as it is in the tree.
  PageController* controller = nullptr;
  bool swipe = true;  // false: only code turns the page
  // The page it settled on, after a swipe or a turn by code.
  std::function<void(int)> onPageChanged;
  Key key;
};
WidgetPtr PageView(PageViewArgs args);

struct GestureArgs {
  WidgetPtr child;
  std::function<void()> onTap;
  std::function<void()> onDoubleTap;
  std::function<void(Offset)> onLongPressStart;
  std::function<void(Offset)> onLongPressMove;
  std::function<void(Offset)> onLongPressEnd;
  std::function<void(Offset)> onSecondaryTap;
  std::function<void(Offset)> onPanStart;
  std::function<void(Offset position, Offset delta)> onPanUpdate;
  std::function<void(Offset velocity)> onPanEnd;
  std::function<void(Offset velocity)> onHorizontalDragEnd;
  bool mouseOnlyPan = false;
  Key key;
};
WidgetPtr GestureDetector(GestureArgs args);

struct PointerArgs {
  WidgetPtr child;
  std::function<void(Offset)> onPointerDown;
  std::function<void(Offset)> onPointerUp;
  std::function<void()> onPointerCancel;
  std::function<void()> onPointerSignal;
  bool passThrough = true;
};
WidgetPtr PointerListener(PointerArgs args);

struct DropRegionArgs {
  WidgetPtr child;
  std::function<void(Offset)> onEnter;
  std::function<void(Offset)> onOver;
  std::function<void()> onLeave;
  std::function<void(const std::vector<std::string>& uris, Offset)> onDrop;
};
WidgetPtr DropRegion(DropRegionArgs args);

struct DragSourceArgs {
  WidgetPtr child;
  std::vector<std::string> uris;
  bool move = false;  // offers move besides copy
  // With a handler, a press and move only asks for the drag: the handler sets `uris` and a new
  // `ready` value, and the drag starts then if the button is still held. Without URIs, none.
  std::function<void()> onRequested;
  int ready = 0;
  std::function<void()> onStarted;
  std::function<void(bool accepted)> onEnded;
};
WidgetPtr DragSource(DragSourceArgs args);

}  // namespace ui
