#include "ui/router/router.h"

#include <gtest/gtest.h>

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
                       return Column({Text("shell at " + state.location), Expanded(child)});
                     },
                 .routes = {
                     {"/", [](BuildContext&, const RouteState&) { return page("home"); }},
                     {"/items/:id",
                      [](BuildContext&, const RouteState& s) {
                        return page("item " + s.param("id") + " " + s.query("tab").value_or("-"));
                      }},
                     {"/guarded",
                      [this](BuildContext&, const RouteState&) {
                        return PopScope(
                            {.child = page("guarded"),
                             .canPop = false,
                             .onPopInvoked = [this](bool didPop) { pops.push_back(didPop); }});
                      }},
                 }}}) {
    tester.pumpWidget(App({.router = &router}));
  }
  // The tree goes before the router it shows.
  ~RouterTest() override { tester.pumpWidget(SizedBox()); }

  NavigatorState& shell() { return *router.shellNavigator(); }
  NavigatorState& root() { return *router.rootNavigator(); }

  WidgetTester tester;
  GlobalKey shellKey{"shell"};
  std::vector<bool> pops;
  Router router;
};

TEST_F(RouterTest, GoReplacesPushStacksAndPopReturnsTheResult) {
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"shell at /", "home"}));

  std::optional<std::string> result;
  bool done = false;
  spawn([&]() -> Task<void> {
    result = co_await router.push<std::string>("/items/a%2Fb?tab=x%20y");
    done = true;
  });
  tester.pump();
  EXPECT_EQ(router.location(), "/items/a%2Fb?tab=x%20y");
  EXPECT_EQ(tester.texts(),
            (std::vector<std::string>{"shell at /items/a%2Fb?tab=x%20y", "item a/b x y"}));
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
  spawn([&]() -> Task<void> {
    result = co_await router.push<std::string>("/items/1");
    done = true;
  });
  tester.pump();
  router.go("/items/2");
  tester.pump();
  EXPECT_TRUE(done);
  EXPECT_EQ(result, std::nullopt);
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"shell at /items/2", "item 2 -"}));
  EXPECT_EQ(shell().routes().size(), 1u);

  // A route outside the shell replaces the shell on the root navigator.
  router.go("/about");
  tester.pump();
  EXPECT_EQ(tester.texts(), std::vector<std::string>{"about"});
  EXPECT_THROW(router.go("/nowhere"), std::invalid_argument);
}

TEST_F(RouterTest, DialogsGoOnTheRootNavigatorAndPopFirst) {
  std::optional<int> answer;
  bool done = false;
  BuildContext& context = tester.element(tester.text("home"));
  spawn([&]() -> Task<void> {
    answer = co_await showDialog<int>(context, [](BuildContext&, const Close<int>& close) {
      return AlertDialog(
          {.title = Text("Pick"),
           .actions = {TextButton({.onPressed = [close] { close(1); }, .child = Text("One")}),
                       TextButton({.onPressed = [close] { close(2); }, .child = Text("Two")})}});
    });
    done = true;
  });
  tester.pump();
  EXPECT_EQ(root().routes().size(), 2u);
  EXPECT_EQ(shell().routes().size(), 1u);
  tester.tap(tester.text("Two"));
  EXPECT_TRUE(done);
  EXPECT_EQ(answer, 2);
  EXPECT_FALSE(tester.exists(tester.text("Pick")));

  // The barrier dismisses with none.
  done = false;
  spawn([&]() -> Task<void> {
    answer = co_await showDialog<int>(
        context, [](BuildContext&, const Close<int>&) { return Text("Pick again"); });
    done = true;
  });
  tester.pump();
  tester.tapBarrier();
  EXPECT_TRUE(done);
  EXPECT_EQ(answer, std::nullopt);

  // A dialog that the barrier may not dismiss stays; Escape does not close it either.
  done = false;
  spawn([&]() -> Task<void> {
    answer =
        co_await showDialog<int>(context,
                                 [](BuildContext&, const Close<int>&) {
                                   return TextButton({.onPressed = [] {}, .child = Text("Busy")});
                                 },
                                 {.barrierDismissible = false});
    done = true;
  });
  tester.pump();
  tester.tapBarrier();
  tester.sendKey(LogicalKey::escape);
  EXPECT_FALSE(done);
  router.pop();
  tester.pump();
  EXPECT_TRUE(done);
}

TEST_F(RouterTest, ARefusedPopRunsTheCallbackAndKeepsThePage) {
  router.go("/guarded");
  tester.pump();
  EXPECT_TRUE(router.handleBack());
  tester.pump();
  EXPECT_EQ(pops, std::vector<bool>{false});
  EXPECT_TRUE(tester.exists(tester.text("guarded")));

  // pop() is not a back action: it pops and the guard hears that it did.
  router.go("/");
  tester.pump();
  spawn([&]() -> Task<void> { co_await router.push<int>("/guarded"); });
  tester.pump();
  EXPECT_TRUE(router.handleBack());
  EXPECT_EQ(pops, (std::vector<bool>{false, false}));
  router.pop();
  tester.pump();
  EXPECT_EQ(pops, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"shell at /", "home"}));
}

TEST_F(RouterTest, PopUntilFirstClosesEverythingOverTheFirstPage) {
  spawn([&]() -> Task<void> { co_await router.push<int>("/items/1"); });
  spawn([&]() -> Task<void> { co_await router.push<int>("/items/2"); });
  tester.pump();
  EXPECT_EQ(shell().routes().size(), 3u);
  shell().popUntilFirst();
  tester.pump();
  EXPECT_EQ(router.location(), "/");
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"shell at /", "home"}));
}

}  // namespace
}  // namespace ui
