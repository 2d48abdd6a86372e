/*
 * Drives sheets and menus through a small app by taps and keys, and compares the logged results.
 * RouteResults owns the tester and the log, and each test supplies the function that opens its
 * route. An opening logs one entry when its route ends: the chosen string, or "none" if it was
 * dismissed. A test can therefore open several routes in turn and check the whole log at the end.
 */
#include "ui/overlay/dialogs.h"

#include <gtest/gtest.h>

#include "ui/app/app.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

// An app whose "open" button shows what `show` opens and logs the result, or "none".
class RouteResults {
 public:
  using Show = std::function<Task<std::optional<std::string>>(BuildContext&)>;
  // The app's closures capture `this`, so the object has to stay where it was built for as long as
  // the tester runs.
  explicit RouteResults(Show show) : show_(std::move(show)) {
    tester.pumpWidget(App({.home = builder([this](BuildContext& context) {
                             BuildContext* ctx = &context;
                             return FilledButton(
                                 {.onPressed = [this, ctx] { open(*ctx); }, .child = Text("open")});
                           })}));
  }
  void open(BuildContext& context) {
    BuildContext* ctx = &context;
    runToEnd([this, ctx]() -> Task<void> {
      // The context is used only here, before the first wait. The route is pushed during this
      // call, so nothing needs the context once the task is suspended.
      auto shown = show_(*ctx);
      auto result = co_await std::move(shown);
      log.push_back(result.value_or("none"));
    });
  }
  // The last route node is the one opened most recently, lying over the home page, so call this
  // while the route under test is still open.
  const render::Node& route() { return tester.mirror().at(tester.kind("route").nodes().back()); }

  WidgetTester tester;
  std::vector<std::string> log;

 private:
  Show show_;
};

// Closes its route with its label.
WidgetPtr choice(const Close<std::string>& close, std::string label) {
  return TextButton({.onPressed = [close, label] { close(label); }, .child = Text(label)});
}

TEST(SheetTest, ReturnsTheChosenValueAndNoneWhenDismissed) {
  RouteResults app([](BuildContext& context) {
    auto content = [](BuildContext&, const Close<std::string>& close) {
      return choice(close, "wifi");
    };
    // No maxHeightFraction is given, so scrollControlled alone leads to the 1.0 expected below.
    return showModalBottomSheet<std::string>(context, content,
                                             {.showDragHandle = true, .scrollControlled = true});
  });
  WidgetTester& tester = app.tester;

  tester.tap(tester.text("open"));
  // The node is read before the next tap, since choosing "wifi" closes the route it belongs to.
  const render::Node& sheet = app.route();
  EXPECT_EQ(sheet.props.getString("kind"), "sheet");
  EXPECT_TRUE(sheet.props.getBool("dragHandle"));
  EXPECT_EQ(sheet.props.getDouble("maxHeightFraction"), 1.0);
  tester.tap(tester.text("wifi"));

  tester.tap(tester.text("open"));
  tester.tapBarrier();

  tester.tap(tester.text("open"));
  tester.sendKey(LogicalKey::escape);

  EXPECT_EQ(app.log, (std::vector<std::string>{"wifi", "none", "none"}));
  // All three ways of closing must also take the sheet's content out of the tree, not just end the
  // awaited result.
  EXPECT_FALSE(tester.exists(tester.kind("sheet")));
}

TEST(SheetTest, ANonDismissibleSheetIgnoresTheBarrier) {
  RouteResults app([](BuildContext& context) {
    auto content = [](BuildContext&, const Close<std::string>& close) {
      return choice(close, "ok");
    };
    return showModalBottomSheet<std::string>(context, content, {.isDismissible = false});
  });
  app.tester.tap(app.tester.text("open"));
  app.tester.tapBarrier();
  // Escape is held back by the same setting as the barrier, so the log stays empty until the
  // sheet's own button closes it.
  app.tester.sendKey(LogicalKey::escape);
  EXPECT_TRUE(app.log.empty());
  app.tester.tap(app.tester.text("ok"));
  EXPECT_EQ(app.log, std::vector<std::string>{"ok"});
}

TEST(MenuTest, ReturnsTheValueOfTheChosenItemAndNoneWhenDismissed) {
  RouteResults app([](BuildContext& context) {
    // "Rename" comes after a disabled entry with a divider, which checks that neither shifts the
    // index: the menu closes with 2, and items[2] holds "rename".
    std::vector<MenuItem<std::string>> items{
        {.value = "copy", .label = "Copy", .icon = "content_copy"},
        {.value = "delete", .label = "Delete", .enabled = false, .dividerAbove = true},
        {.value = "rename", .label = "Rename"}};
    return showMenu<std::string>(context, {30, 40}, std::move(items));
  });
  WidgetTester& tester = app.tester;

  tester.tap(tester.text("open"));
  // The offset given as whole numbers reaches the route as a list of doubles.
  EXPECT_EQ(*app.route().props.find("position"), Value(List{30.0, 40.0}));
  EXPECT_FALSE(tester.isEnabled(tester.text("Delete")));
  tester.tap(tester.text("Rename"));

  tester.tap(tester.text("open"));
  // Dismissing leaves no index, so showMenu() returns an empty optional without looking into the
  // items.
  tester.tapBarrier();

  EXPECT_EQ(app.log, (std::vector<std::string>{"rename", "none"}));
}

}  // namespace
}  // namespace ui
