// Results of dialogs, menus and pages arrive with their type, end to end.

#include <gtest/gtest.h>

#include "ui/app/app.h"
#include "ui/screen/spawn_for.h"
#include "ui/state/state_provider.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/stateful_builder.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

// A page pushed for a string that pops itself the way the case says.
class PagePop : public ::testing::Test {
 protected:
  PagePop()
      : router({.routes = {{"/", [](BuildContext&, const RouteState&) { return Text("home"); }},
                           {"/name", [this](BuildContext&, const RouteState&) {
                              return builder([this](BuildContext& context) {
                                BuildContext* ctx = &context;
                                // The handler reads popWith when it is tapped, not when the page
                                // is built, so a test can change how the same open page will end.
                                return TextButton({.onPressed = [this, ctx] { popWith(*ctx); },
                                                   .child = Text("done")});
                              });
                            }}}}) {
    tester.pumpWidget(App({.router = &router}));
  }
  // The router is declared after the tester and destroyed before it, so the App showing it has to
  // go first.
  ~PagePop() override { tester.pumpWidget(SizedBox()); }

  void push() {
    // Each way the wait can end gets its own text: "value Ann" for a result, "none" for an empty
    // one and "error ..." for an exception. "pending" remains while the page is open.
    runToEnd([this]() -> Task<void> {
      try {
        auto name = co_await router.push<std::string>("/name");
        outcome = name ? "value " + *name : "none";
      } catch (const std::exception& e) {
        outcome = std::string("error ") + e.what();
      }
    });
    tester.pump();
  }

  WidgetTester tester;
  // Set this before tapping "done"; calling an empty std::function throws.
  std::function<void(BuildContext&)> popWith;
  std::string outcome = "pending";
  Router router;
};

TEST_F(PagePop, APageEndsWithAValueOfItsTypeAndRefusesAnyOther) {
  ToolkitErrors reported;
  // A reference to the collected list, so errors reported later in the test show up in it.
  const std::vector<std::string>& errors = reported.texts();

  struct Case {
    const char* name;
    std::function<void(BuildContext&)> pop;
    std::string outcome;
  };
  const Case cases[] = {
      {"a text literal", [](BuildContext& c) { Navigator::pop(c, "Ann"); }, "value Ann"},
      {"a string", [](BuildContext& c) { Navigator::pop(c, std::string("Bo")); }, "value Bo"},
      {"the router with a literal", [this](BuildContext&) { router.pop("Cy"); }, "value Cy"},
      {"nothing", [](BuildContext& c) { Navigator::pop(c); }, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, so that the outcome of the one before cannot pass for this one.
    outcome = "pending";
    popWith = c.pop;
    push();
    tester.tap(tester.text("done"));
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(router.location(), "/");
  }
  EXPECT_TRUE(errors.empty());

  // Another type is refused where it is popped; the page stays and can still end right.
  outcome = "pending";
  // An int for a page that owes a string. The refusal is reported as an error and does not reach
  // the awaiter, so the outcome stays "pending" and the location stays "/name".
  popWith = [](BuildContext& c) { Navigator::pop(c, 7); };
  push();
  tester.tap(tester.text("done"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("popped with int"), std::string::npos) << errors[0];
  EXPECT_EQ(outcome, "pending");
  EXPECT_EQ(router.location(), "/name");
  popWith = [](BuildContext& c) { Navigator::pop(c, "Di"); };
  // The same page is tapped again without a new push, and the handler now finds the valid pop.
  tester.tap(tester.text("done"));
  EXPECT_EQ(outcome, "value Di");
}

TEST_F(PagePop, APageWhoseNavigatorGoesEndsWithNone) {
  push();
  // The whole App goes without a pop. The awaiter must still be released, with no value rather
  // than an exception.
  tester.pumpWidget(SizedBox());
  tester.pump();
  EXPECT_EQ(outcome, "none");
}

// A home page whose button runs `fn` for it and logs what it returns.
struct Harness {
  explicit Harness(std::function<Task<std::string>(SafeContext)> fn) {
    tester.pumpWidget(App(
        {.home = builder([this, fn](BuildContext& context) {
           // `fn` and `this` are captured by handlers that stay in the tree after the constructor,
           // so `fn` is copied and the Harness must not be moved. Each tap runs `fn` afresh and
           // adds one log entry when it finishes.
           return FilledButton({.onPressed = asyncCallback(context,
                                                           [this, fn](SafeContext c) -> Task<void> {
                                                             auto got = fn(c);
                                                             log.push_back(co_await std::move(got));
                                                           }),
                                .child = Text("open")});
         })}));
  }
  WidgetTester tester;
  std::vector<std::string> log;
};

TEST(ConfirmTest, OnlyTheConfirmingButtonSaysYes) {
  Harness app([](SafeContext c) -> Task<std::string> {
    auto sure =
        c.confirm({.title = "Delete?", .message = "It cannot be undone", .confirmLabel = "Delete"});
    co_return (co_await std::move(sure)) ? "yes" : "no";
  });
  WidgetTester& tester = app.tester;
  struct Case {
    const char* name;
    std::function<void()> answer;
    const char* said;
  };
  const Case cases[] = {
      {"confirm", [&] { tester.tap(tester.text("Delete")); }, "yes"},
      {"cancel", [&] { tester.tap(tester.text("Cancel")); }, "no"},
      {"barrier", [&] { tester.tapBarrier(); }, "no"},
      {"escape", [&] { tester.sendKey(LogicalKey::escape); }, "no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The four cases share one app, so the log is emptied to make the single expected entry belong
    // to this round.
    app.log.clear();
    tester.tap(tester.text("open"));
    EXPECT_TRUE(tester.exists(tester.text("It cannot be undone")));
    c.answer();
    EXPECT_EQ(app.log, std::vector<std::string>{c.said});
    // Whatever the answer, the dialog must be gone, or the next round could not start from the
    // page's button.
    EXPECT_FALSE(tester.exists(tester.kind("alertDialog")));
  }
}

TEST(DialogTest, AStatefulDialogClosesWithItsStateAndLaterClosesDoNothing) {
  // Declared ahead of the harness, whose callbacks write to it, and kept so the test can call a
  // Close after its dialog has ended.
  std::optional<Close<int>> kept;
  Harness app([&kept](SafeContext c) -> Task<std::string> {
    auto count = c.showDialog<int>([&kept](BuildContext&, const Close<int>& close) {
      kept = close;
      return StatefulBuilder<int>(0, [close](BuildContext&, LocalState<int>& n) {
        return AlertDialog(
            {.content = Text("count " + std::to_string(*n)),
             .actions = {
                 TextButton(
                     {.onPressed = [&n] { n.update([](int& v) { ++v; }); }, .child = Text("more")}),
                 TextButton({.onPressed = [close, &n] { close(*n); }, .child = Text("done")})}});
      });
    });
    auto got = co_await std::move(count);
    co_return got ? std::to_string(*got) : "none";
  });
  WidgetTester& tester = app.tester;
  tester.tap(tester.text("open"));
  tester.tap(tester.text("more"));
  tester.tap(tester.text("more"));
  // Two taps on "more" took the count from 0 to 2, and the dialog rebuilt in place without
  // closing.
  EXPECT_TRUE(tester.exists(tester.text("count 2")));
  tester.tap(tester.text("done"));
  EXPECT_EQ(app.log, std::vector<std::string>{"2"});

  (*kept)(5);  // the route is gone: nothing happens
  kept->dismiss();
  tester.pump();
  // Still one entry: neither the late value 5 nor the dismiss woke the awaiter a second time.
  EXPECT_EQ(app.log, std::vector<std::string>{"2"});
  EXPECT_EQ(tester.texts(), std::vector<std::string>{"open"});
}

enum class Sort { byName, byPing };

// A switch outside the page, so the test can take the menu button away while the page itself
// stays.
const auto showSortProvider = StateProvider<bool>([](Ref&) { return true; });

// A page with a sort menu; the chosen order lands in its state.
class SortPage : public ConsumerStatefulWidget {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class SortPageState : public ConsumerState<SortPage> {
 public:
  WidgetPtr build(BuildContext&) override {
    Widgets children{Text(sort_ == Sort::byName ? "by name" : "by ping")};
    // Watching, not just reading, makes the page rebuild when the value changes; at false it is
    // built without the button.
    if (ref().watch(showSortProvider)) {
      children.push_back(PopupMenuButton<Sort>(
          {.itemBuilder =
               [] {
                 return std::vector<MenuItem<Sort>>{{.value = Sort::byName, .label = "Name"},
                                                    {.value = Sort::byPing, .label = "Ping"}};
               },
           .onSelected = [this](const Sort& s) { setState([&] { sort_ = s; }); },
           .key = Key("sort")}));
    }
    return Column(std::move(children));
  }

 private:
  Sort sort_ = Sort::byName;
};

std::unique_ptr<StateBase> SortPage::createState() const {
  return std::make_unique<SortPageState>();
}

TEST(PopupMenuTest, TheChosenValueReachesTheButtonWhileItStands) {
  WidgetTester tester;
  tester.pumpWidget(App({.home = make<SortPage>()}));
  tester.tap(tester.key(Key("sort")));
  tester.tap(tester.text("Ping"));
  EXPECT_TRUE(tester.exists(tester.text("by ping")));

  // The page drops the button while its menu is open: the choice goes nowhere.
  tester.tap(tester.key(Key("sort")));
  // Only the button leaves the tree; the open menu is still there to be tapped.
  tester.container().read(showSortProvider.notifier())->setState(false);
  tester.pump();
  tester.tap(tester.text("Name"));
  // "Name" would have switched the text to "by name" had the callback run. The menu closes all the
  // same.
  EXPECT_TRUE(tester.exists(tester.text("by ping")));
  EXPECT_FALSE(tester.exists(tester.kind("menu")));
}

}  // namespace
}  // namespace ui
