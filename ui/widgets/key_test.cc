/*
 * Checks how keys compare and how the element tree uses them to carry state from one build to the
 * next. The first test compares pairs of keys directly; the others pump columns of Counter widgets
 * and read the counts from the texts on screen. Since a count lives in CounterState, a text such
 * as "b 1" shows which state a widget was matched with.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "ui/testing/widget_tester.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/errors.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

// Two id types that print alike.
struct ServerId {
  int value;
  friend bool operator==(const ServerId&, const ServerId&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ServerId& id) { return out << id.value; }
};
struct GroupId {
  int value;
  friend bool operator==(const GroupId&, const GroupId&) = default;
  friend std::ostream& operator<<(std::ostream& out, const GroupId& id) { return out << id.value; }
};

TEST(KeyTest, ValueKeysCompareByTypeAndValueGlobalKeysByIdentity) {
  GlobalKey one, two;
  struct Case {
    const char* name;
    Key a, b;
    bool equal;
  };
  // Key(7) and Key(std::int64_t(7)) are equal because the int constructor widens to int64 first. A
  // null key is equal to another null key but not to a key holding an empty text.
  const Case cases[] = {
      {"same text", Key("a"), Key(std::string("a")), true},
      {"text and number", Key("1"), Key(1), false},
      {"int widths", Key(7), Key(std::int64_t(7)), true},
      {"typed ids", Key::of(ServerId{1}), Key::of(ServerId{1}), true},
      {"ids of two types", Key::of(ServerId{1}), Key::of(GroupId{1}), false},
      {"id and its number", Key::of(ServerId{1}), Key(1), false},
      {"two unlabelled global keys", Key(one), Key(two), false},
      {"copies of one global key", Key(one), Key(GlobalKey(one)), true},
      {"same-labelled global keys", Key(GlobalKey("x")), Key(GlobalKey("x")), false},
      {"no key", Key(), Key(), true},
      {"no key and an empty text", Key(), Key(""), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    // Equal keys must hash alike or a hash map would miss them. Unequal keys may collide, so their
    // hashes are not compared.
    if (c.equal) EXPECT_EQ(c.a.hash(), c.b.hash()) << c.name;
  }
}

// Counts its taps; the count lives in the state.
class Counter : public StatefulWidget {
 public:
  Counter(std::string label, Key key) : StatefulWidget(std::move(key)), label(std::move(label)) {}
  std::unique_ptr<StateBase> createState() const override;
  std::string label;
};

class CounterState : public State<Counter> {
 public:
  WidgetPtr build(BuildContext&) override {
    // The count changes inside setState, so the text built from it is renewed after the tap.
    return TextButton({.onPressed = [this] { setState([this] { ++count; }); },
                       .child = Text(widget().label + " " + std::to_string(count))});
  }
  int count = 0;
};

std::unique_ptr<StateBase> Counter::createState() const { return std::make_unique<CounterState>(); }

WidgetPtr counters(std::vector<std::pair<std::string, Key>> items) {
  Widgets children;
  for (auto& [label, key] : items) children.push_back(make<Counter>(label, key));
  return Column(std::move(children));
}

// Sibling keys that print alike but are different keys keep apart, across rebuilds and moves.
TEST(KeyTest, SiblingsWhoseKeysPrintAlikeKeepTheirOwnState) {
  GlobalKey first, second;  // both unlabelled
  struct Case {
    const char* name;
    Key a, b;
  };
  const Case cases[] = {
      {"unlabelled global keys", Key(first), Key(second)},
      {"ids of two types", Key::of(ServerId{3}), Key::of(GroupId{3})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tester for each case starts both counters from 0.
    WidgetTester tester;
    tester.pumpWidget(counters({{"a", c.a}, {"b", c.b}}));
    // Only b is tapped, so the counts differ from here on and a mix-up of the two states would
    // show in the texts.
    tester.tap(tester.text("b 0"));
    tester.pumpWidget(counters({{"a", c.a}, {"b", c.b}}));
    EXPECT_EQ(tester.texts(), (std::vector<std::string>{"a 0", "b 1"}));
    // The same keys in reverse order: the counts must move with their keys and not stay with the
    // positions.
    tester.pumpWidget(counters({{"b", c.b}, {"a", c.a}}));
    EXPECT_EQ(tester.texts(), (std::vector<std::string>{"b 1", "a 0"}));
    // A tap after the move shows that the moved element still reaches its own state.
    tester.tap(tester.text("a 0"));
    EXPECT_EQ(tester.texts(), (std::vector<std::string>{"b 1", "a 1"}));
    EXPECT_TRUE(tester.inSync());
  }
}

TEST(KeyTest, DuplicateSiblingKeysAreAClearErrorAndTheFirstKeepsItsState) {
  ToolkitErrors reported;
  // A reference, so that errors reported by later pumps are seen through it.
  const std::vector<std::string>& errors = reported.texts();

  WidgetTester tester;
  tester.pumpWidget(counters({{"a", Key("k")}, {"b", Key("other")}}));
  tester.tap(tester.text("a 0"));
  tester.pumpWidget(counters({{"a", Key("k")}, {"b", Key("k")}}));
  // ASSERT stops the test here when nothing was reported, since errors[0] is read next.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("duplicate key 'k'"), std::string::npos) << errors[0];
  EXPECT_TRUE(tester.exists(tester.text("a 1")));
  // The second widget with key 'k' is left out, whatever its count would be: the trailing space
  // matches label and number together.
  EXPECT_FALSE(tester.exists(tester.textContaining("b ")));

  // Mended, the tree goes on from where it was.
  tester.pumpWidget(counters({{"a", Key("k")}, {"b", Key("other")}}));
  // The count of a outlived the faulty build, and the repaired one reports no further error.
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"a 1", "b 0"}));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_TRUE(tester.inSync());
}

}  // namespace
}  // namespace ui
