/*
 * Pumps small widget trees, sends them key and focus events and checks which widget ends up with
 * the focus. The first three tests share a fixture in which a label doubles as the widget's key,
 * so `focused("b")` asks about the button labelled b, and presses gather by label in `pressed`.
 * The last test builds a tester of its own, because it hands in its own scope node and pumps two
 * different trees, one after the other.
 */
#include <gtest/gtest.h>

#include "ui/app/app.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

class FocusTest : public ::testing::Test {
 protected:
  FocusTest() {
    auto button = [this](std::string label) {
      return TextButton({.onPressed = [this, label] { pressed.push_back(label); },
                         .child = Text(label),
                         .key = Key(label)});
    };
    // a and b stand side by side; c, the text field and d follow below. The arrow test relies on
    // these positions, the Tab tests on the tree order a, b, c, field, d.
    tester.pumpWidget(App({.home = Column({Row({button("a"), button("b")}), button("c"),
                                           TextField({.key = Key("field")}), button("d")})}));
  }

  bool focused(const std::string& key) { return tester.isFocused(tester.key(Key(key))); }

  WidgetTester tester;
  std::vector<std::string> pressed;
};

// The focus goes a, b, c, field, stays on the field for the third Down, then goes to d and back to
// the field.
TEST_F(FocusTest, ArrowsMoveByPositionAndStayInTextFields) {
  tester.send(tester.single(tester.key(Key("a"))), EventKind::focus);
  ASSERT_TRUE(focused("a"));
  tester.sendKey(LogicalKey::arrowRight);
  EXPECT_TRUE(focused("b"));
  tester.sendKey(LogicalKey::arrowDown);
  EXPECT_TRUE(focused("c"));
  tester.sendKey(LogicalKey::arrowDown);
  EXPECT_TRUE(focused("field"));
  // The arrows belong to the text field now.
  tester.sendKey(LogicalKey::arrowDown);
  EXPECT_TRUE(focused("field"));
  // Tab still leaves it.
  tester.sendKey(LogicalKey::tab);
  EXPECT_TRUE(focused("d"));
  tester.sendKey(LogicalKey::tab, modifier::shift);
  EXPECT_TRUE(focused("field"));
}

TEST_F(FocusTest, ActivationKeysPressTheFocusedControlOnKeyDownOnly) {
  tester.send(tester.single(tester.key(Key("c"))), EventKind::focus);
  tester.sendKey(LogicalKey::enter);
  tester.sendKey(LogicalKey::numpadEnter);
  tester.sendKey(LogicalKey::space);
  // Key up is refused by KeyActivator::accepts, so the list stays at the three presses made by the
  // key downs.
  tester.sendKeyEvent({KeyEventKind::up, LogicalKey::enter, 0, {}});
  EXPECT_EQ(pressed, (std::vector<std::string>{"c", "c", "c"}));
}

// d is last in tree order, so the next node after it is the first one, a.
TEST_F(FocusTest, TabWrapsAroundTheScope) {
  tester.send(tester.single(tester.key(Key("d"))), EventKind::focus);
  tester.sendKey(LogicalKey::tab);
  EXPECT_TRUE(focused("a"));
}

// A scope around a row that is swapped for a column, as a shell swaps its rail for a bottom bar
// when the window narrows: the globally keyed body moves over, and the rest of the row goes
// after the tree above it was already cut away.
WidgetPtr swappable(bool wide, bool ownScope, FocusScopeNode& outer, const GlobalKey& body) {
  // Both layouts use the same global key, so the second pump moves this button's element instead
  // of making a new one.
  WidgetPtr moving = TextButton({.onPressed = [] {}, .child = Text("body"), .key = Key(body)});
  if (!wide) return focusScope({.child = Padding(EdgeInsets::all(8), moving), .focusNode = &outer});
  WidgetPtr leaving =
      TextButton({.onPressed = [] {}, .child = Text("leaving"), .key = Key("leaving")});
  // The nearest scope of the leaving node now goes away together with it, so the focus has to fall
  // back to `outer`, one scope further up.
  if (ownScope) leaving = focusScope({.child = leaving, .debugLabel = "inner"});
  return focusScope({.child = Row({leaving, Expanded(moving)}), .focusNode = &outer});
}

TEST(FocusScopeMemoryTest, AFocusedNodeTakenOutIsForgottenAndItsFocusGoesToTheScope) {
  struct Case {
    const char* name;
    bool ownScope;
  };
  for (const Case& c : std::vector<Case>{{"node directly in the scope", false},
                                         {"node in a scope of its own within it", true}}) {
    SCOPED_TRACE(c.name);
    // Declared before the tester so that it is destroyed after the element tree that points to it.
    FocusScopeNode outer("outer");
    GlobalKey body("body");
    WidgetTester tester;
    FocusManager& focus = tester.view().focusManager();
    tester.pumpWidget(swappable(true, c.ownScope, outer, body));
    tester.send(tester.single(tester.key(Key("leaving"))), EventKind::focus);
    ASSERT_TRUE(tester.isFocused(tester.key(Key("leaving"))));
    // Without this the later check for null would also pass if `outer` had never remembered
    // anything.
    ASSERT_NE(outer.focusedChild(), nullptr);

    tester.pumpWidget(swappable(false, c.ownScope, outer, body));
    ASSERT_FALSE(tester.exists(tester.key(Key("leaving"))));
    EXPECT_EQ(outer.focusedChild(), nullptr);
    EXPECT_EQ(focus.primaryFocus(), &outer);
    EXPECT_EQ(focus.rootScope().focusedChild(), &outer);

    // With nothing remembered, the scope takes the focus itself. The root scope still remembers
    // `outer`, so asking the root leads to the same node.
    outer.requestScopeFocus();
    EXPECT_EQ(focus.primaryFocus(), &outer);
    focus.rootScope().requestScopeFocus();
    EXPECT_EQ(focus.primaryFocus(), &outer);
    // The moved body is still reachable from the scope.
    EXPECT_TRUE(focus.nextFocus());
    tester.pump();
    EXPECT_TRUE(tester.isFocused(tester.key(Key(body))));
  }
}

}  // namespace
}  // namespace ui
