/*
 * Runs a Router inside a pumped App and checks which pages show, which navigator holds them and
 * what the awaiting caller receives. The fixture sets up one router with three routes inside a
 * shell and one outside it; its tests push, pop, go or open dialogs, and pump where the tree has
 * to catch up. Coroutines started with runToEnd write results into locals of the test by
 * reference, so those waits must end before the test returns. A last test, outside the fixture,
 * counts builds to see how far a dialog or a resize reaches.
 */
#include "ui/router/router.h"

#include <gtest/gtest.h>

#include <map>

#include "ui/app/app.h"
#include "ui/overlay/dialogs.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

WidgetPtr page(std::string title) { return Text(std::move(title)); }

class RouterTest : public ::testing::Test {
 protected:
  RouterTest()
      : router(
            {.routes = {{"/about", [](BuildContext&, const RouteState&) { return page("about"); }}},
             .shell = ShellRoute{
                 .navigatorKey = shellKey,
                 .builder =
                     [](BuildContext&, const RouteState& state, WidgetPtr child) {
                       // The shell prints its own location above the child, so tester.texts()
                       // lists the shell's state first and the page second.
                       return Column({Text("shell at " + state.location), Expanded(child)});
                     },
                 .routes = {
                     {"/", [](BuildContext&, const RouteState&) { return page("home"); }},
                     {"/items/:id",
                      [](BuildContext&, const RouteState& s) {
                        // A missing tab becomes "-": "/items/2" shows "item 2 -", while
                        // "?tab=x%20y" puts "x y" in its place.
                        return page("item " + s.param("id") + " " + s.query("tab").value_or("-"));
                      }},
                     {"/guarded",
                      [this](BuildContext&, const RouteState&) {
                        // With canPop false a back action is refused, yet the callback still runs.
                        // It appends false for a refused pop and true for one that happened, so
                        // pops is the history the guard test compares.
                        return PopScope(
                            {.child = page("guarded"),
                             .canPop = false,
                             .onPopInvoked = [this](bool didPop) { pops.push_back(didPop); }});
                      }},
                 }}}) {
    // Pumping here means each fixture test starts at "/" with the home page already built inside
    // the shell.
    tester.pumpWidget(App({.router = &router}));
  }
  // The tree goes before the router it shows.
  ~RouterTest() override { tester.pumpWidget(SizedBox()); }

  // Both accessors dereference without a check, so use them only while the App, and here the shell
  // too, is on screen.
  NavigatorState& shell() { return *router.shellNavigator(); }
  NavigatorState& root() { return *router.rootNavigator(); }

  WidgetTester tester;
  GlobalKey shellKey{"shell"};
  std::vector<bool> pops;
  // Declared last because its initializer reads shellKey and its guard route writes to pops
  // through `this`. It is therefore also destroyed first, while tester still lives, and that is
  // why the destructor has to empty the tree beforehand.
  Router router;
};

TEST_F(RouterTest, GoReplacesPushStacksAndPopReturnsTheResult) {
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"shell at /", "home"}));

  std::optional<std::string> result;
  bool done = false;
  runToEnd([&]() -> Task<void> {
    // The encoded slash keeps "a%2Fb" one path segment, so "/items/:id" matches. The page sees the
    // decoded "a/b", while the location keeps the encoded spelling.
    result = co_await router.push<std::string>("/items/a%2Fb?tab=x%20y");
    done = true;
  });
  tester.pump();
  EXPECT_EQ(router.location(), "/items/a%2Fb?tab=x%20y");
  EXPECT_EQ(tester.texts(),
            (std::vector<std::string>{"shell at /items/a%2Fb?tab=x%20y", "item a/b x y"}));
  // The push lands inside the shell: home and the item make two routes there, and the root
  // navigator still holds a single route.
  EXPECT_EQ(shell().routes().size(), 2u);
  EXPECT_EQ(root().routes().size(), 1u);

  router.pop(std::string("saved"));
  tester.pump();
  EXPECT_TRUE(done);
  EXPECT_EQ(result, "saved");
  EXPECT_EQ(router.location(), "/");
  EXPECT_FALSE(router.canPop());

  // go drops what was pushed; the pushed page's awaiter gets none.
  done = false;
  runToEnd([&]() -> Task<void> {
    result = co_await router.push<std::string>("/items/1");
    done = true;
  });
  tester.pump();
  router.go("/items/2");
  tester.pump();
  EXPECT_TRUE(done);
  // The result still held "saved" from the first push, so an empty value here proves that the
  // second await finished and overwrote it.
  EXPECT_EQ(result, std::nullopt);
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"shell at /items/2", "item 2 -"}));
  EXPECT_EQ(shell().routes().size(), 1u);

  // A route outside the shell replaces the shell on the root navigator.
  router.go("/about");
  tester.pump();
  EXPECT_EQ(tester.texts(), std::vector<std::string>{"about"});
  // An unknown location is reported by an exception from the call itself, with no pump needed.
  EXPECT_THROW(router.go("/nowhere"), std::invalid_argument);
}

TEST_F(RouterTest, DialogsGoOnTheRootNavigatorAndPopFirst) {
  std::optional<int> answer;
  bool done = false;
  // This context belongs to the home page, inside the shell. It serves all three dialogs below,
  // because the page under a dialog stays in the tree.
  BuildContext& context = tester.element(tester.text("home"));
  runToEnd([&]() -> Task<void> {
    answer = co_await showDialog<int>(context, [](BuildContext&, const Close<int>& close) {
      // The buttons copy `close`, since they are pressed after this builder, and the reference it
      // was given, have returned.
      return AlertDialog(
          {.title = Text("Pick"),
           .actions = {TextButton({.onPressed = [close] { close(1); }, .child = Text("One")}),
                       TextButton({.onPressed = [close] { close(2); }, .child = Text("Two")})}});
    });
    done = true;
  });
  tester.pump();
  // Although the context lies inside the shell, the dialog is stacked on the root navigator, so it
  // covers the shell as well: two routes there, one in the shell.
  EXPECT_EQ(root().routes().size(), 2u);
  EXPECT_EQ(shell().routes().size(), 1u);
  tester.tap(tester.text("Two"));
  // No pump comes between the tap and this check; the tap alone carries the result to the awaiter.
  EXPECT_TRUE(done);
  EXPECT_EQ(answer, 2);
  EXPECT_FALSE(tester.exists(tester.text("Pick")));

  // The barrier dismisses with none.
  done = false;
  runToEnd([&]() -> Task<void> {
    answer = co_await showDialog<int>(
        context, [](BuildContext&, const Close<int>&) { return Text("Pick again"); });
    done = true;
  });
  tester.pump();
  tester.tapBarrier();
  EXPECT_TRUE(done);
  // The answer was 2 after the first dialog, so an empty value shows that the barrier really
  // delivered none.
  EXPECT_EQ(answer, std::nullopt);

  // A dialog that the barrier may not dismiss stays; Escape does not close it either.
  done = false;
  runToEnd([&]() -> Task<void> {
    auto busy = showDialog<int>(context,
                                [](BuildContext&, const Close<int>&) {
                                  return TextButton({.onPressed = [] {}, .child = Text("Busy")});
                                },
                                {.barrierDismissible = false});
    // The task gets a name before it is awaited, which keeps the braced options out of the
    // co_await expression; the braced_await sample marks a call of that shape as a finding.
    answer = co_await std::move(busy);
    done = true;
  });
  tester.pump();
  tester.tapBarrier();
  tester.sendKey(LogicalKey::escape);
  EXPECT_FALSE(done);
  // The option only holds off the barrier and Escape. An explicit pop still closes the dialog, and
  // it takes the root navigator's top route before any page in the shell.
  router.pop();
  tester.pump();
  EXPECT_TRUE(done);
}

TEST_F(RouterTest, ARefusedPopRunsTheCallbackAndKeepsThePage) {
  router.go("/guarded");
  tester.pump();
  // True means the back action was consumed, even though the page stayed.
  EXPECT_TRUE(router.handleBack());
  tester.pump();
  EXPECT_EQ(pops, std::vector<bool>{false});
  EXPECT_TRUE(tester.exists(tester.text("guarded")));

  // pop() is not a back action: it pops and the guard hears that it did.
  router.go("/");
  tester.pump();
  // Going to "/" first and then pushing leaves home underneath, so the later pop has a page to
  // return to.
  runToEnd([&]() -> Task<void> { co_await router.push<int>("/guarded"); });
  tester.pump();
  EXPECT_TRUE(router.handleBack());
  EXPECT_EQ(pops, (std::vector<bool>{false, false}));
  router.pop();
  tester.pump();
  EXPECT_EQ(pops, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"shell at /", "home"}));
}

TEST_F(RouterTest, PopUntilFirstClosesEverythingOverTheFirstPage) {
  runToEnd([&]() -> Task<void> { co_await router.push<int>("/items/1"); });
  runToEnd([&]() -> Task<void> { co_await router.push<int>("/items/2"); });
  tester.pump();
  // Home plus two pushed items. Popping until the first removes both items and leaves home.
  EXPECT_EQ(shell().routes().size(), 3u);
  shell().popUntilFirst();
  tester.pump();
  EXPECT_EQ(router.location(), "/");
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"shell at /", "home"}));
}

// Counts its builds under its name; with `readsMetrics` it reads the window's size.
class Counted : public StatelessWidget {
 public:
  Counted(std::map<std::string, int>& builds, std::string name, bool readsMetrics)
      : builds_(builds), name_(std::move(name)), readsMetrics_(readsMetrics) {}
  WidgetPtr build(BuildContext& context) const override {
    ++builds_[name_];
    // Returning before MediaQuery::of is the point of this branch: the widget never reads the
    // metrics, so it does not come to depend on them and a resize passes it by.
    if (!readsMetrics_) return Text(name_);
    return Text(name_ + " " + std::to_string(int(MediaQuery::of(context).size.width)));
  }

 private:
  // Held by reference, so the map has to outlive the widgets; the test declares it ahead of the
  // tester and the router.
  std::map<std::string, int>& builds_;
  std::string name_;
  bool readsMetrics_;
};

// What rebuilds is what depends on the change: a dialog leaves the page under it alone, and a
// resize reaches only the widgets that read the window's metrics.
TEST(RebuildScopeTest, DialogsAndResizesRebuildOnlyWhatDependsOnThem) {
  std::map<std::string, int> builds;
  WidgetTester tester;
  GlobalKey shellKey{"shell"};
  Router router({.shell = ShellRoute{.navigatorKey = shellKey,
                                     .builder =
                                         [&](BuildContext&, const RouteState&, WidgetPtr child) {
                                           ++builds["shell"];
                                           return Column({Expanded(child)});
                                         },
                                     .routes = {{"/", [&](BuildContext&, const RouteState&) {
                                                   ++builds["page"];
                                                   return Column(
                                                       {make<Counted>(builds, "plain", false),
                                                        make<Counted>(builds, "sized", true)});
                                                 }}}}});
  tester.pumpWidget(App({.router = &router}));
  // A copy taken after the first build, when each count is 1. Later checks compare against it, so
  // one extra build anywhere shows up.
  const std::map<std::string, int> first = builds;
  EXPECT_EQ(first,
            (std::map<std::string, int>{{"page", 1}, {"plain", 1}, {"shell", 1}, {"sized", 1}}));

  bool closed = false;
  BuildContext& context = tester.element(tester.text("plain"));
  runToEnd([&]() -> Task<void> {
    co_await showDialog<int>(
        context, [](BuildContext&, const Close<int>&) { return Text("Over the page"); });
    closed = true;
  });
  tester.pump();
  EXPECT_TRUE(tester.exists(tester.text("Over the page")));
  EXPECT_EQ(builds, first) << "opening the dialog";
  router.pop();
  tester.pump();
  EXPECT_TRUE(closed);
  EXPECT_EQ(builds, first) << "closing the dialog";

  tester.setWindowSize({640, 480});
  tester.pump();
  EXPECT_TRUE(tester.exists(tester.text("sized 640")));
  auto expected = first;
  // Only "sized" goes from 1 to 2; the shell, the page and "plain" keep their single build.
  ++expected["sized"];
  EXPECT_EQ(builds, expected) << "resizing";
  // The router was declared after the tester and is destroyed first, so the App that points at it
  // must leave the tree before the test ends.
  tester.pumpWidget(SizedBox());
}

}  // namespace
}  // namespace ui
