/*
 * Exercises keys, element reuse, build errors, focus, text fields and grids through a
 * WidgetTester. A typical test pumps one tree, taps or types to give it state, pumps a second tree
 * and checks which state and nodes came through. Tap counters make that visible: the number in
 * their text is their state, so a kept element shows its count and a new one shows 0. Tests that
 * install an error handler or error widget builder put the empty one back at the end, since those
 * are set outside the tester.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

#include "ui/focus/focus_node.h"
#include "ui/testing/tap_counter.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/errors.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

// Each counter shows its label and count, as in "a 0". The labels belong to the widgets and the
// counts to the elements, so a count next to the wrong label means that state followed position
// instead of key.
WidgetPtr counters(std::vector<std::pair<std::string, Key>> items) {
  Widgets children;
  for (auto& [label, key] : items) children.push_back(make<TapCounter>(label, key));
  return Column(std::move(children));
}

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
  // Integer widths fold together, so 7 equals a 64-bit 7, but a typed id equals neither its bare
  // number nor an id of another type. A copy of a global key is still the same key, while an equal
  // label does not make two of them equal.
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
    // Hashes are compared for equal keys only, as different keys may share one.
    if (c.equal) EXPECT_EQ(c.a.hash(), c.b.hash()) << c.name;
  }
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
    WidgetTester tester;
    tester.pumpWidget(counters({{"a", c.a}, {"b", c.b}}));
    tester.tap(tester.text("b 0"));
    // The first rebuild repeats the order and the next one swaps it; the count of 1 has to stay
    // with key b both times. The later tap on a shows that the moved elements still take input.
    tester.pumpWidget(counters({{"a", c.a}, {"b", c.b}}));
    EXPECT_EQ(tester.texts(), (std::vector<std::string>{"a 0", "b 1"}));
    tester.pumpWidget(counters({{"b", c.b}, {"a", c.a}}));
    EXPECT_EQ(tester.texts(), (std::vector<std::string>{"b 1", "a 0"}));
    tester.tap(tester.text("a 0"));
    EXPECT_EQ(tester.texts(), (std::vector<std::string>{"b 1", "a 1"}));
    EXPECT_TRUE(tester.inSync());
  }
}

TEST(KeyTest, DuplicateSiblingKeysAreAClearErrorAndTheFirstKeepsItsState) {
  ToolkitErrors reported;
  const std::vector<std::string>& errors = reported.texts();

  WidgetTester tester;
  tester.pumpWidget(counters({{"a", Key("k")}, {"b", Key("other")}}));
  tester.tap(tester.text("a 0"));
  // Both children now ask for 'k'. The first takes the element that has counted to 1, and the
  // second is left out of the tree with one error reported.
  tester.pumpWidget(counters({{"a", Key("k")}, {"b", Key("k")}}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("duplicate key 'k'"), std::string::npos) << errors[0];
  EXPECT_TRUE(tester.exists(tester.text("a 1")));
  EXPECT_FALSE(tester.exists(tester.textContaining("b ")));

  // Mended, the tree goes on from where it was.
  tester.pumpWidget(counters({{"a", Key("k")}, {"b", Key("other")}}));
  // a still has its count, but b starts again at 0 because its element went away while the
  // duplicate was shown.
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"a 1", "b 0"}));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_TRUE(tester.inSync());
}

TEST(ElementTest, StateFollowsKeysAcrossRebuildsAndDiesWithANewKey) {
  WidgetTester tester;
  tester.pumpWidget(counters({{"a", Key("a")}, {"b", Key("b")}}));
  tester.tap(tester.text("b 0"));
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"a 0", "b 1"}));

  // Reordered: b keeps its count by key.
  tester.pumpWidget(counters({{"b", Key("b")}, {"a", Key("a")}}));
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"b 1", "a 0"}));

  // A new key is a new element with fresh state.
  tester.pumpWidget(counters({{"b", Key("b2")}, {"a", Key("a")}}));
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"b 0", "a 0"}));
  EXPECT_TRUE(tester.inSync());
}

TEST(ElementTest, OneChangedTextSendsOnePropChange) {
  WidgetTester tester;
  tester.pumpWidget(counters({{"a", Key("a")}, {"b", Key("b")}, {"c", Key("c")}}));
  tester.tap(tester.text("c 0"));
  const render::Update& update = tester.lastUpdate();
  // A tap rebuilds the counter, yet its elements and nodes are reused, so the update holds one
  // entry with just the text property and nothing created or removed.
  ASSERT_EQ(update.changed.size(), 1u);
  EXPECT_EQ(update.changed[0].set, (render::Props{{"text", "c 1"}}));
  EXPECT_TRUE(update.created.empty());
  EXPECT_TRUE(update.removed.empty());
  EXPECT_TRUE(tester.inSync());
}

// The same globally keyed counter below another parent, as a shell moves its navigator when
// the window's width switches it between a rail and a bottom bar.
WidgetPtr framed(bool wide, const GlobalKey& key) {
  WidgetPtr body = make<TapCounter>("body", Key(key));
  // The two layouts share neither the parent type nor the depth of the body, so only the global
  // key can carry its element from one to the other.
  if (wide) return Row({Text("rail"), Expanded(body)});
  return Column({Padding(EdgeInsets::all(8), body), Text("bar")});
}

TEST(ElementTest, AGlobalKeyTakesItsStateToANewParent) {
  GlobalKey key("body");
  WidgetTester tester;
  tester.pumpWidget(framed(true, key));
  tester.tap(tester.text("body 0"));
  tester.tap(tester.text("body 1"));
  // The state's address and the label's node id are noted before the move. Equal values afterwards
  // show that the same objects moved, which a matching count alone would not prove.
  StateBase* state = key.currentStateBase();
  render::NodeId label = tester.single(tester.text("body 2"));

  tester.pumpWidget(framed(false, key));
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"body 2", "bar"}));
  EXPECT_EQ(key.currentStateBase(), state);
  // The nodes moved: none made anew.
  EXPECT_EQ(tester.single(tester.text("body 2")), label);
  EXPECT_TRUE(tester.inSync());

  tester.pumpWidget(Text("gone"));
  // Once the element has left the tree, the key must not lead to it any more.
  EXPECT_EQ(key.currentContext(), nullptr);
  EXPECT_TRUE(tester.inSync());
}

TEST(ElementTest, AGlobalKeyMovesBetweenSiblingsInEitherOrder) {
  GlobalKey key("moving");
  // Both paddings stay where they are and only their child changes, so the counter has to pass
  // from one parent to the other within a single frame.
  auto holder = [&key](bool holds) {
    return Padding(EdgeInsets::all(1), holds ? make<TapCounter>("c", Key(key)) : Text("empty"));
  };
  WidgetTester tester;
  tester.pumpWidget(Column({holder(true), holder(false)}));
  tester.tap(tester.text("c 0"));
  // Leaves a sibling that builds first, then moves back into it while still shown in the later.
  tester.pumpWidget(Column({holder(false), holder(true)}));
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"empty", "c 1"}));
  tester.pumpWidget(Column({holder(true), holder(false)}));
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"c 1", "empty"}));
  EXPECT_TRUE(tester.inSync());
}

// A value for the widgets below; reading it without one above is a fault.
class Level : public InheritedWidget {
 public:
  Level(int value, WidgetPtr child) : InheritedWidget(std::move(child)), value(value) {}
  bool updateShouldNotify(const InheritedWidget& old) const override {
    // Only a different value makes dependants rebuild; a new Level holding the same number leaves
    // them alone.
    return static_cast<const Level&>(old).value != value;
  }
  static int of(BuildContext& context) {
    const Level* level = context.dependOn<Level>();
    if (!level) throw std::logic_error("no level above");
    return level->value;
  }
  int value;
};

TEST(ElementTest, AKeyedSubtreeLeavingTheTreeIsNotBuiltOutsideIt) {
  std::vector<std::string> reported;
  setToolkitErrorHandler([&](const ErrorDetails& d) { reported.push_back(d.text); });
  GlobalKey key("reader");
  // The builder reads the level through its own context, which makes it a dependant. If it were
  // rebuilt after leaving the tree, Level::of() would find nothing and throw, and the error would
  // land in `reported`.
  auto reader =
      builder([](BuildContext& c) { return Text(std::to_string(Level::of(c))); }, Key(key));
  WidgetTester tester;
  tester.pumpWidget(make<Level>(1, Column({Padding(EdgeInsets::all(1), reader)})));
  // One frame both changes the level the reader depends on and drops the reader.
  tester.pumpWidget(make<Level>(2, Column({Text("no reader")})));
  EXPECT_EQ(tester.texts(), std::vector<std::string>{"no reader"});
  EXPECT_EQ(key.currentContext(), nullptr);
  EXPECT_TRUE(reported.empty());
  // The handler refers to the local vector, so it is removed before that vector goes out of scope.
  setToolkitErrorHandler({});
}

// Fails to build while `failing` says so.
class Fragile : public StatelessWidget {
 public:
  // Keeps a reference, so the flag must outlive the widget, and flipping it changes what an
  // existing widget does on its next build.
  explicit Fragile(const bool& failing) : failing_(failing) {}
  WidgetPtr build(BuildContext&) const override {
    if (failing_) throw std::runtime_error("broken part");
    return Text("whole again");
  }

 private:
  const bool& failing_;
};

TEST(ElementTest, AFailingBuildShowsTheErrorWidgetAndAKeyedRebuildRecovers) {
  std::vector<std::string> reported;
  setToolkitErrorHandler([&](const ErrorDetails& d) { reported.push_back(d.text); });
  // The replacement for the failed part has no text, which leaves "top" as the only text on screen
  // while the error itself reaches the handler.
  setErrorWidgetBuilder([](const ErrorDetails&) { return SizedBox(0.0, 0.0); });
  bool failing = true;
  WidgetTester tester;
  tester.pumpWidget(Column({Text("top"), make<KeyedSubtree>(make<Fragile>(failing), Key(0))}));
  EXPECT_EQ(tester.texts(), std::vector<std::string>{"top"});
  EXPECT_EQ(reported, std::vector<std::string>{"broken part"});

  failing = false;
  // Key(1) cannot update the element of Key(0), so the subtree is mounted anew instead of reusing
  // the one that failed.
  tester.pumpWidget(Column({Text("top"), make<KeyedSubtree>(make<Fragile>(failing), Key(1))}));
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"top", "whole again"}));
  setToolkitErrorHandler({});
  setErrorWidgetBuilder({});
}

// Changes state while it builds: its own, or, from the build of a child, its own as well.
class Restless : public StatefulWidget {
 public:
  explicit Restless(bool fromChild) : fromChild(fromChild) {}
  std::unique_ptr<StateBase> createState() const override;
  bool fromChild;
};

class RestlessState : public State<Restless> {
 public:
  WidgetPtr build(BuildContext&) override {
    if (!widget().fromChild) setState([this] { ++builds_; });
    // This function runs when the child element builds, not here, so its setState() reaches this
    // state from inside another element's build. With fromChild false, the call above comes first,
    // from the state's own build.
    return builder([this](BuildContext&) {
      setState([this] { ++builds_; });
      return Text("builds " + std::to_string(builds_));
    });
  }

 private:
  int builds_ = 0;
};

std::unique_ptr<StateBase> Restless::createState() const {
  return std::make_unique<RestlessState>();
}

TEST(ElementTest, ASetStateDuringABuildIsAClearError) {
  for (bool fromChild : {false, true}) {
    SCOPED_TRACE(fromChild ? "from a child's build" : "from its own build");
    ToolkitErrors reported;
    WidgetTester tester;
    tester.pumpWidget(make<Restless>(fromChild));
    // A refused call must leave no frame requested, or every frame would build, call setState()
    // and ask for the next.
    EXPECT_FALSE(tester.view().loop().frameRequested()) << "it keeps rebuilding";
    ASSERT_FALSE(reported.texts().empty());
    EXPECT_NE(reported.texts()[0].find("setState of"), std::string::npos) << reported.texts()[0];
    EXPECT_NE(reported.texts()[0].find("during the build of"), std::string::npos);
  }
}

// Runs `fn` as it comes into the tree.
class OnArrival : public StatefulWidget {
 public:
  explicit OnArrival(std::function<void()> fn) : fn(std::move(fn)) {}
  std::unique_ptr<StateBase> createState() const override;
  std::function<void()> fn;
};

class OnArrivalState : public State<OnArrival> {
 public:
  // Runs once per element, while it is being mounted; a rebuild that hands the element a new
  // widget does not call fn again.
  void initState() override { widget().fn(); }
  WidgetPtr build(BuildContext&) override { return SizedBox(); }
};

std::unique_ptr<StateBase> OnArrival::createState() const {
  return std::make_unique<OnArrivalState>();
}

// An autofocus field that the widget after it sends away in the frame it arrived in.
class Fleeting : public StatefulWidget {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class FleetingState : public State<Fleeting> {
 public:
  WidgetPtr build(BuildContext&) override {
    // The order matters: the field is mounted first, and then OnArrival clears shown_ as it
    // arrives. The rebuild keeps the OnArrival element, so this happens once.
    return Column({shown_ ? TextField({.autofocus = true}) : SizedBox(),
                   make<OnArrival>([this] { setState([this] { shown_ = false; }); })});
  }

 private:
  bool shown_ = true;
};

std::unique_ptr<StateBase> Fleeting::createState() const {
  return std::make_unique<FleetingState>();
}

TEST(FocusLifetimeTest, AnAutofocusFieldGoneBeforeItsFrameEndedTakesNoFocus) {
  WidgetTester tester;
  tester.pumpWidget(Text("before"));
  tester.pumpWidget(make<Fleeting>());
  tester.pump();
  EXPECT_FALSE(tester.exists(tester.kind("textField")));
  const FocusNode* focused = tester.view().focusManager().primaryFocus();
  // Focus may rest on nothing or on a scope. Any other node here would mean that the removed field
  // had still taken it.
  EXPECT_TRUE(!focused || focused->isScope());
}

class FieldScreen : public StatefulWidget {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class FieldScreenState : public State<FieldScreen> {
 public:
  WidgetPtr build(BuildContext&) override {
    return Column({TextField({.controller = &controller, .maxLength = 5, .key = Key("field")}),
                   Text("echo " + controller.text())});
  }
  void initState() override {
    // Rebuilds on each change of the controller so that the echo follows it. The controller is a
    // member of this state, so the captured `this` lives as long as the controller does.
    controller.addListener([this] { setState(); });
  }
  TextEditingController controller;
};

std::unique_ptr<StateBase> FieldScreen::createState() const {
  return std::make_unique<FieldScreenState>();
}

TEST(TextFieldTest, ControllerAndTypedTextAgree) {
  WidgetTester tester;
  tester.pumpWidget(make<FieldScreen>());
  auto field = tester.key(Key("field"));
  tester.enterText(field, "abc");
  // Climbs from the field's element to the state that owns the controller, so the test can read
  // and set the same text the field uses.
  auto& state = *tester.element(field).findAncestorState<FieldScreenState>();
  EXPECT_EQ(state.controller.text(), "abc");
  EXPECT_TRUE(tester.exists(tester.text("echo abc")));
  // What the user typed is not sent back to the renderer.
  for (const auto& change : tester.lastUpdate().changed) {
    // Fails only for a change that sets "text" on the field's own node; the echo below it is
    // expected to change its text in this update.
    EXPECT_EQ(change.set.find("text") && change.id == tester.single(field), false);
  }
  // Text set by code is.
  state.controller.setText("xy");
  tester.pump();
  EXPECT_EQ(tester.fieldText(field), "xy");
  // Input over the limit is refused and the kept text sent back.
  tester.enterText(field, "toolong");
  // "toolong" has seven characters against a limit of five, so neither the controller nor the
  // field may move away from "xy".
  EXPECT_EQ(state.controller.text(), "xy");
  EXPECT_EQ(tester.fieldText(field), "xy");
}

// The expected count is the fewest columns that keep a tile within 130. At 154 the edges leave
// exactly 130, so one column does; at 166 one tile would be 142 wide, so there are two of (166 -
// 24 - 12) / 2 = 65. At 1000, seven columns share 1000 - 24 - 72 = 904, about 129 each.
TEST(GridTest, TilesForAViewportWidth) {
  struct Case {
    double width;
    int columns;
    double tileWidth;
  };
  // Tiles at most 130 wide, 12 apart and 12 from the edges.
  for (Case c : {Case{400, 3, (400 - 24 - 24) / 3.0}, Case{166, 2, (166 - 24 - 12) / 2.0},
                 Case{142 + 24, 2, 65}, Case{154, 1, 130}, Case{1000, 7, (1000 - 24 - 72) / 7.0}}) {
    GridGeometry g = GridGeometry::forWidth(c.width, GridArgs{});
    EXPECT_EQ(g.columns, c.columns) << c.width;
    EXPECT_DOUBLE_EQ(g.tileWidth, c.tileWidth) << c.width;
    // Height follows from width at a fixed ratio of 0.82: a tile about 117.33 wide is about 143.09
    // high.
    EXPECT_DOUBLE_EQ(g.tileHeight, c.tileWidth / 0.82) << c.width;
  }
  GridGeometry g = GridGeometry::forWidth(400, GridArgs{});
  // Indexes start at 0, so with three columns index 4 is the second tile of the second row. Its x
  // is 12 + 117.33 + 12, about 141.33, and its y is 12 + 143.09 + 12, about 167.09.
  Rect fourth = g.tileRect(4);
  EXPECT_DOUBLE_EQ(fourth.x, 12 + g.tileWidth + 12);
  EXPECT_DOUBLE_EQ(fourth.y, 12 + g.tileHeight + 12);
}

TEST(GridTest, ReportsTheRectanglesOfBuiltTiles) {
  // The window is 400 wide to match the geometry computed below, which gives three columns.
  WidgetTester tester({.windowSize = {400, 600}});
  ScrollController scroll;
  tester.pumpWidget(
      GridView({.itemCount = 100,
                .itemBuilder = [](BuildContext&, int i) { return Text(std::to_string(i)); },
                .controller = &scroll}));
  auto rects = scroll.itemRects();
  ASSERT_FALSE(rects.empty());
  GridGeometry g = GridGeometry::forWidth(400, GridArgs{});
  EXPECT_EQ(rects[0].first, 0);
  EXPECT_EQ(rects[0].second, g.tileRect(0));
  // Only rows near the viewport are built.
  EXPECT_LT(rects.size(), 100u);
  // Item 99 is in row 33, counted from 0, far below a window 600 high.
  EXPECT_FALSE(tester.exists(tester.text("99")));

  // Scrolling by 20 rows of three brings item 60, the first of row 20, to the top, and item 0 is
  // far enough above to be dropped.
  tester.scrollTo(tester.kind("grid"), 20 * g.rowExtent());
  EXPECT_TRUE(tester.exists(tester.text("60")));
  EXPECT_FALSE(tester.exists(tester.text("0")));
  EXPECT_TRUE(tester.inSync());
}

}  // namespace
}  // namespace ui
