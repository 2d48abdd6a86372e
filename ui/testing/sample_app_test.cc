// A small app on the UI layer, driven end to end as screen tests will drive the real one:
// a shell of three destinations, a list, a form and a dialog.

#include <gtest/gtest.h>

#include "ui/app/app.h"
#include "ui/overlay/dialogs.h"
#include "ui/overlay/message_bar.h"
#include "ui/screen/spawn_for.h"
#include "ui/state/state_provider.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

// A sample app whose shell switches between a list, a form and a settings page, and the tests that
// tap, type and send keys through it. The items and the saved name live in two providers, so they
// outlast the pages; text being typed lives in the form's state and goes with it. Tapping an item
// pushes a detail page, which pops with true after a confirmed delete, and the list's waiting
// coroutine then removes the item. Each test begins with start(), whose window width decides which
// form of navigation appears.
std::vector<std::string> initialItems() {
  std::vector<std::string> items;
  for (int i = 0; i < 200; ++i) items.push_back("Item " + std::to_string(i));
  return items;
}

const auto itemsProvider =
    StateProvider<std::vector<std::string>>([](Ref&) { return initialItems(); });
const auto nameProvider = StateProvider<std::string>([](Ref&) { return std::string(); });

struct Destination {
  std::string icon, label, path;
};
const std::vector<Destination> kDestinations = {
    {"list", "List", "/"}, {"edit", "Form", "/form"}, {"settings", "Settings", "/settings"}};

// Tries the destinations from the last down to index 1 and leaves out "/", which is a prefix of
// every path here. Whatever matches none belongs to the list: "/settings" gives 2, while
// "/items/Item%203" gives 0.
int selectedFor(const std::string& location) {
  for (int i = int(kDestinations.size()) - 1; i > 0; --i) {
    if (location.starts_with(kDestinations[i].path)) return i;
  }
  return 0;
}

// The rail on wide windows, a row of buttons under the content on narrow ones.
WidgetPtr shell(const RouteState& state, WidgetPtr child) {
  int selected = selectedFor(state.location);
  return LayoutBuilder([selected, child](BuildContext& context, Size size) -> WidgetPtr {
    // The handlers run after this builder has returned, so they hold the router's address and not
    // the context.
    Router* router = &Router::of(context);
    auto goTo = [router](int i) { router->go(kDestinations[i].path); };
    // A width of exactly 720 already counts as wide. The tests use 1000 for the rail and 400 or
    // 500 for the buttons.
    if (size.width >= 720) {
      std::vector<RailDestination> rail;
      for (const auto& d : kDestinations) rail.push_back({d.icon, d.icon, true, d.label});
      return Row(
          {NavigationRail(
               {.destinations = rail, .selectedIndex = selected, .onDestinationSelected = goTo}),
           VerticalDivider(), Expanded(child)});
    }
    Widgets buttons;
    for (int i = 0; i < int(kDestinations.size()); ++i) {
      // Each handler copies i, as the loop variable is gone by the time the button is pressed. The
      // key follows from the label, so the tests find the form's button as "tab-Form".
      buttons.push_back(Expanded(TextButton({.onPressed = [goTo, i] { goTo(i); },
                                             .child = Text(kDestinations[i].label),
                                             .icon = Icon({.name = kDestinations[i].icon}),
                                             .key = Key("tab-" + kDestinations[i].label)})));
    }
    return Column({Expanded(child), Row(std::move(buttons))});
  });
}

class ListScreen : public ConsumerWidget {
 public:
  WidgetPtr build(BuildContext& context, WidgetRef& ref) const override {
    const auto& items = ref.watch(itemsProvider);
    // The tap handlers work with the screen's context and not the row's, so the wait in open()
    // does not depend on one row staying built while the detail page is up.
    SafeContext screen(context);
    return Scaffold(
        {.appBar = AppBar({.title = Text("Items (" + std::to_string(items.size()) + ")")}),
         .body = ListView(
             {.itemCount = int(items.size()), .itemBuilder = [items, screen](BuildContext&, int i) {
                std::string name = items[std::size_t(i)];
                return ListTile({.title = Text(name), .onTap = [screen, name] {
                                   spawnFor(screen,
                                            [name](SafeContext c) { return open(c, name); });
                                 }});
              }})});
  }

 private:
  // Both parameters are taken by value, because the coroutine waits for the detail page and
  // resumes long after the tap handler has returned.
  static Task<void> open(SafeContext c, std::string name) {
    // Encoded so that the name stays one path segment: "Item 3" becomes "Item%203", and a slash in
    // a name would otherwise start another segment.
    auto pushed = c.push<bool>("/items/" + encodeUriComponent(name));
    // Leaving the detail page without deleting gives no value, which counts as false and ends the
    // work here.
    if (!(co_await std::move(pushed)).value_or(false)) co_return;
    // Read after the wait, so changes made to the list while the detail page was open are kept.
    // This is a copy; the screen sees the deletion only through setState below.
    auto items = c.read(itemsProvider);
    std::erase(items, name);
    c.read(itemsProvider.notifier())->setState(items);
    c.showMessage("Deleted " + name);
  }
};

// Asks for confirmation but changes no data itself. It answers by popping with true, and the page
// that pushed it does the deleting.
class DetailScreen : public StatelessWidget {
 public:
  explicit DetailScreen(std::string name) : name_(std::move(name)) {}
  WidgetPtr build(BuildContext& context) const override {
    // A local copy for the callback to capture, so the callback does not reach into the widget.
    std::string name = name_;
    auto remove = asyncCallback(context, [name](SafeContext c) -> Task<void> {
      auto sure = c.confirm({.title = "Delete " + name + "?", .confirmLabel = "Delete"});
      if (co_await std::move(sure)) c.pop(true);
    });
    return Scaffold({.appBar = AppBar({.title = Text(name)}),
                     .body = Center(FilledButton(
                         {.onPressed = remove, .child = Text("Delete"), .key = Key("delete")}))});
  }

 private:
  std::string name_;
};

class FormScreen : public ConsumerStatefulWidget {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

// Holds what the user has entered but not saved. Only save() writes to nameProvider, and the last
// line of the form watches it, so a save shows there without further work.
class FormState : public ConsumerState<FormScreen> {
 public:
  // Runs once, when the state is created, so the field starts from the saved name. Doing this in
  // build() would overwrite the user's typing at each rebuild.
  void initState() override { name_.setText(ref().read(nameProvider)); }
  WidgetPtr build(BuildContext&) override {
    return Scaffold(
        {.appBar = AppBar({.title = Text("Form")}),
         .body = Column(
             {TextField({.controller = &name_,
                         .label = "Name",
                         .error = error_,
                         .autofocus = true,
                         .onSubmitted = [this](const std::string&) { save(); },
                         .key = Key("name")}),
              SwitchListTile({.title = Text("Subscribe"),
                              .value = subscribe_,
                              .onChanged = [this](bool v) { setState([&] { subscribe_ = v; }); }}),
              FilledButton({.onPressed = [this] { save(); }, .child = Text("Save")}),
              Text("Saved name: " + ref().watch(nameProvider))})});
  }

 private:
  // Reached from the button and from submitting the field. An empty name sets the error and leaves
  // the saved name alone; the next valid save clears the error before it stores the name.
  void save() {
    if (name_.text().empty()) {
      setState([this] { error_ = "Required"; });
      return;
    }
    setState([this] { error_.reset(); });
    ref().read(nameProvider.notifier())->setState(name_.text());
  }

  TextEditingController name_;
  // Without a value the field shows no error, and its node carries no "error" prop.
  std::optional<std::string> error_;
  bool subscribe_ = false;
};

std::unique_ptr<StateBase> FormScreen::createState() const { return std::make_unique<FormState>(); }

// The detail page is a route of the shell like the three destinations, so the navigation stays
// around it as well.
RouterConfig sampleRoutes(GlobalKey shellKey) {
  return {
      .shell = ShellRoute{
          .navigatorKey = std::move(shellKey),
          .builder = [](BuildContext&, const RouteState& s,
                        WidgetPtr child) { return shell(s, child); },
          .routes = {
              {"/",
               [](BuildContext&, const RouteState&) -> WidgetPtr { return make<ListScreen>(); }},
              {"/items/:name",
               [](BuildContext&, const RouteState& s) -> WidgetPtr {
                 // The parameter arrives decoded: the path holds "Item%203", but the page and its
                 // dialog say "Item 3".
                 return make<DetailScreen>(s.param("name"));
               }},
              {"/form",
               [](BuildContext&, const RouteState&) -> WidgetPtr { return make<FormScreen>(); }},
              {"/settings",
               [](BuildContext&, const RouteState&) -> WidgetPtr {
                 return Scaffold({.appBar = AppBar({.title = Text("Settings")}),
                                  .body = Text("Nothing to set")});
               }},
          }}};
}

class SampleAppTest : public ::testing::Test {
 protected:
  // Sets the size before the first build, so that the shell picks the right layout from the start.
  // Each test calls it itself, as the width differs between them.
  void start(Size window) {
    tester.setWindowSize(window);
    tester.pumpWidget(App({.title = "Sample", .router = &router}));
  }
  // Removes the app before the members go. The router is declared last and so destroyed first,
  // while the app still holds a pointer to it.
  ~SampleAppTest() override { tester.pumpWidget(SizedBox()); }

  WidgetTester tester;
  Router router{sampleRoutes(GlobalKey("shell"))};
};

TEST_F(SampleAppTest, DeletingAnItemGoesThroughTheDetailPageAndTheDialog) {
  start({400, 700});
  EXPECT_TRUE(tester.exists(tester.text("Items (200)")));
  EXPECT_FALSE(tester.exists(tester.text("Item 150")));  // not built: far below the viewport

  tester.tap(tester.text("Item 3"));
  EXPECT_EQ(router.location(), "/items/Item%203");
  tester.tap(tester.key(Key("delete")));
  EXPECT_TRUE(tester.exists(tester.text("Delete Item 3?")));

  // Cancel keeps the item.
  tester.tap(tester.text("Cancel"));
  EXPECT_FALSE(tester.exists(tester.text("Delete Item 3?")));
  EXPECT_EQ(router.location(), "/items/Item%203");

  tester.tap(tester.key(Key("delete")));
  // The detail page has a "Delete" button of its own beneath the dialog, so the search is limited
  // to the dialog.
  tester.tap(tester.descendant(tester.kind("alertDialog"), tester.text("Delete")));
  // One answer closes both the dialog and the detail page. The title's count then shows that the
  // list screen has resumed and stored the shorter list.
  EXPECT_EQ(router.location(), "/");
  EXPECT_TRUE(tester.exists(tester.text("Items (199)")));
  EXPECT_FALSE(tester.exists(tester.text("Item 3")));
  EXPECT_TRUE(tester.exists(tester.text("Deleted Item 3")));

  // The message bar leaves after its four seconds.
  tester.pump(std::chrono::seconds(4));
  EXPECT_FALSE(tester.exists(tester.text("Deleted Item 3")));
  EXPECT_TRUE(tester.inSync());
}

TEST_F(SampleAppTest, TheFormValidatesSavesAndKeepsItsStateAcrossDestinations) {
  start({400, 700});
  tester.tap(tester.key(Key("tab-Form")));
  EXPECT_TRUE(tester.isFocused(tester.key(Key("name"))));  // autofocus

  // Nothing has been saved yet, so the field starts empty and this first save has to be refused.
  tester.tap(tester.text("Save"));
  EXPECT_EQ(tester.node(tester.key(Key("name"))).props.getString("error"), "Required");

  tester.enterText(tester.key(Key("name")), "Ann");
  tester.tap(tester.text("Subscribe"));
  EXPECT_TRUE(tester.isChecked(tester.kind("switch")));
  // Submits from the field this time, which must lead to the same save() as the button.
  tester.submit(tester.key(Key("name")));
  EXPECT_TRUE(tester.exists(tester.text("Saved name: Ann")));
  EXPECT_FALSE(tester.node(tester.key(Key("name"))).props.find("error"));

  // Another destination and back: the form page is built anew, the saved name stays in state.
  tester.tap(tester.key(Key("tab-Settings")));
  EXPECT_TRUE(tester.exists(tester.text("Nothing to set")));
  tester.tap(tester.key(Key("tab-Form")));
  // "Ann" comes back because initState() reads the saved name from the provider. The switch was
  // only a member of the old form state, so it is off again.
  EXPECT_EQ(tester.fieldText(tester.key(Key("name"))), "Ann");
  EXPECT_FALSE(tester.isChecked(tester.kind("switch")));
}

TEST_F(SampleAppTest, WideWindowsShowTheRailAndKeysDriveIt) {
  start({1000, 700});
  // The keyed buttons belong to the narrow layout only, so their absence shows that the rail has
  // taken their place.
  EXPECT_FALSE(tester.exists(tester.key(Key("tab-Form"))));
  const render::Node& rail = tester.node(tester.kind("navigationRail"));
  EXPECT_EQ(rail.props.getInt("selectedIndex"), 0);

  auto destinations = tester.kind("destination").nodes();
  ASSERT_EQ(destinations.size(), 3u);
  // Goes straight to the node of the third destination, index 2, which is Settings.
  tester.send(destinations[2], EventKind::tap);
  EXPECT_EQ(router.location(), "/settings");
  // The rail is looked up again, because the reference taken before the tap may no longer be to
  // the current node.
  EXPECT_EQ(tester.node(tester.kind("navigationRail")).props.getInt("selectedIndex"), 2);

  // Focus on the rail: arrows move along it, Enter activates.
  tester.send(tester.kind("destination").nodes()[0], EventKind::focus);
  tester.sendKey(LogicalKey::arrowDown);
  EXPECT_TRUE(tester.mirror().at(tester.kind("destination").nodes()[1]).props.getBool("focused"));
  // The arrow has moved the focus from the list to index 1, the form, and Enter then opens that
  // one.
  tester.sendKey(LogicalKey::enter);
  EXPECT_EQ(router.location(), "/form");

  // Narrowing the window swaps the rail for the bottom buttons.
  tester.setWindowSize({500, 700});
  EXPECT_TRUE(tester.exists(tester.key(Key("tab-Form"))));
  EXPECT_FALSE(tester.exists(tester.kind("navigationRail")));
}

}  // namespace
}  // namespace ui
