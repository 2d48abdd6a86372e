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
    tester.pumpWidget(App({.home = Column({Row({button("a"), button("b")}), button("c"),
                                           TextField({.key = Key("field")}), button("d")})}));
  }

  bool focused(const std::string& key) { return tester.isFocused(tester.key(Key(key))); }

  WidgetTester tester;
  std::vector<std::string> pressed;
};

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
  tester.sendKeyEvent({KeyEventKind::up, LogicalKey::enter, 0, {}});
  EXPECT_EQ(pressed, (std::vector<std::string>{"c", "c", "c"}));
}

TEST_F(FocusTest, TabWrapsAroundTheScope) {
  tester.send(tester.single(tester.key(Key("d"))), EventKind::focus);
  tester.sendKey(LogicalKey::tab);
  EXPECT_TRUE(focused("a"));
}

}  // namespace
}  // namespace ui
