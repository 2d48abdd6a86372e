/*
 * Drives tabs, pagers, drop regions and drag sources through a WidgetTester. Each test pumps a
 * tree, sends it the events a renderer would send, then checks the controller, the node's props or
 * a log that the handlers fill. Controllers and logs are declared before the tester, so they are
 * destroyed after it and outlive the tree that points to them.
 */
#include "ui/widgets/structure.h"

#include <gtest/gtest.h>

#include "ui/testing/widget_tester.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

// Keeps the order of the names, so a name's position is also its page index.
Widgets pages(std::vector<std::string> names) {
  Widgets out;
  for (auto& n : names) out.push_back(Text(n));
  return out;
}

// Looks at what an update set on a node, not at what the node now holds. This tells a value that
// was sent from one that both sides already had.
bool sentProp(const render::Update& update, render::NodeId id, const char* prop) {
  for (const auto& change : update.changed) {
    if (change.id == id && change.set.find(prop)) return true;
  }
  return false;
}

TEST(TabsTest, TabBarAndPagesFollowOneController) {
  TabController tabs(3);
  WidgetTester tester;
  tester.pumpWidget(Column({TabBar(tabs, {"A", "B", "C"}),
                            Expanded(TabBarView(tabs, pages({"page A", "page B", "page C"})))}));
  auto bar = tester.kind("tabBar");
  auto pager = tester.kind("pager");

  // The checks read the result right after send, with no pump between.
  tester.send(tester.single(bar), EventKind::changed, 2);  // a tab tapped
  EXPECT_EQ(tabs.index(), 2);
  EXPECT_EQ(tester.node(pager).props.getInt("page"), 2);

  tester.send(tester.single(pager), EventKind::pageSettled, 1);  // a swipe
  EXPECT_EQ(tabs.index(), 1);
  EXPECT_EQ(tester.node(bar).props.getInt("selected"), 1);
  // The swipe came from the renderer, which already shows page 1, so page must not be echoed back
  // to the pager.
  EXPECT_FALSE(sentProp(tester.lastUpdate(), tester.single(pager), "page"));

  tabs.animateTo(0);
  tester.pump();
  EXPECT_EQ(tester.node(pager).props.getInt("page"), 0);
  EXPECT_EQ(tester.node(bar).props.getInt("selected"), 0);
  EXPECT_TRUE(tester.inSync());
}

TEST(PagerTest, SettlesOnSwipesAndOnTurnsByCode) {
  PageController controller;
  std::vector<int> settled;
  // Both trees share the controller, the pages and the log, so the second pumpWidget changes only
  // swipe and the page must survive it.
  auto build = [&](bool swipe) {
    return PageView({.pages = pages({"p0", "p1", "p2"}),
                     .controller = &controller,
                     .swipe = swipe,
                     .onPageChanged = [&settled](int page) { settled.push_back(page); }});
  };
  WidgetTester tester;
  tester.pumpWidget(build(true));
  auto pager = tester.kind("pager");

  tester.send(tester.single(pager), EventKind::pageSettled, 1);
  tester.send(tester.single(pager), EventKind::pageSettled, 1);  // settled where it was
  EXPECT_EQ(controller.page(), 1);

  // Locked against swipes, code still turns it; no animation leaves frames behind.
  tester.pumpWidget(build(false));
  // The fallback is true, so a missing prop fails this check just as a true one would.
  EXPECT_FALSE(tester.node(pager).props.getBool("swipe", true));
  controller.animateToPage(2);
  EXPECT_EQ(tester.pumpAndSettle(), 0);
  EXPECT_EQ(tester.node(pager).props.getInt("page"), 2);
  controller.jumpToPage(0);
  tester.pump();
  // One entry for each real change of page: 1 from the first swipe event, with its repeat dropped,
  // then 2 and 0 from code.
  EXPECT_EQ(settled, (std::vector<int>{1, 2, 0}));
}

// Rebuilds its pager on every tap of "rebuild".
class PagerHost : public StatefulWidget {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class PagerHostState : public State<PagerHost> {
 public:
  WidgetPtr build(BuildContext&) override {
    // The label shows the count from before this build: "rebuild 0" at first, "rebuild 1" after
    // one setState. The PageView is made anew each time without a controller, so nothing in this
    // state remembers the page.
    return Column({Text("rebuild " + std::to_string(builds++)),
                   Expanded(PageView({.pages = pages({"p0", "p1", "p2"})}))});
  }
  int builds = 0;
};

// Defined after PagerHostState, because make_unique needs the complete type.
std::unique_ptr<StateBase> PagerHost::createState() const {
  return std::make_unique<PagerHostState>();
}

TEST(PagerTest, WithoutAControllerKeepsItsPageAcrossParentRebuilds) {
  WidgetTester tester;
  tester.pumpWidget(make<PagerHost>());
  tester.send(tester.single(tester.kind("pager")), EventKind::pageSettled, 2);
  // Rebuilds the parent from outside: it climbs from the label's element to the host's state and
  // calls setState there.
  tester.element(tester.textContaining("rebuild")).findAncestorState<PagerHostState>()->setState();
  tester.pump();
  // Proves that the parent did build a second time; without this, the page check below could pass
  // with no rebuild at all.
  EXPECT_TRUE(tester.exists(tester.text("rebuild 1")));
  EXPECT_EQ(tester.node(tester.kind("pager")).props.getInt("page"), 2);
  EXPECT_TRUE(tester.inSync());
}

TEST(DragAndDropTest, DropRegionHearsEnterOverLeaveAndDrop) {
  std::vector<std::string> log;
  // Cuts the coordinates to whole numbers so that the log compares as plain text: {5, 6} becomes
  // "5,6".
  auto at = [](Offset p) { return std::to_string(int(p.x)) + "," + std::to_string(int(p.y)); };
  WidgetTester tester;
  tester.pumpWidget(DropRegion({.child = Text("target"),
                                .onEnter = [&](Offset p) { log.push_back("enter " + at(p)); },
                                .onOver = [&](Offset p) { log.push_back("over " + at(p)); },
                                .onLeave = [&] { log.push_back("leave"); },
                                .onDrop =
                                    [&](const std::vector<std::string>& uris, Offset p) {
                                      std::string line = "drop " + at(p);
                                      for (auto& u : uris) line += " " + u;
                                      log.push_back(line);
                                    }}));
  render::NodeId region = tester.single(tester.kind("dropRegion"));
  tester.send(region, EventKind::dropEnter, {}, {5, 6});
  tester.send(region, EventKind::dropOver, {}, {7, 8});
  tester.send(region, EventKind::dropLeave);
  // Enters a second time so that the drop follows an enter. The drop must not cause a leave as
  // well: the expected log goes straight from "enter 1,1" to the drop.
  tester.send(region, EventKind::dropEnter, {}, {1, 1});
  // The second URI contains a space, which must arrive unsplit.
  tester.send(region, EventKind::drop, List{"file:///a/x.txt", "file:///b/y z.png"}, {2, 3});
  EXPECT_EQ(log, (std::vector<std::string>{"enter 5,6", "over 7,8", "leave", "enter 1,1",
                                           "drop 2,3 file:///a/x.txt file:///b/y z.png"}));
}

TEST(DragAndDropTest, DragSourceOffersItsFilesAndHearsTheOutcome) {
  std::vector<std::string> log;
  WidgetTester tester;
  tester.pumpWidget(DragSource(
      {.child = Text("file"),
       .uris = {"file:///a/x.txt"},
       .move = true,
       .onStarted = [&] { log.push_back("started"); },
       .onEnded = [&](bool accepted) { log.push_back(accepted ? "taken" : "refused"); }}));
  const render::Node& node = tester.node(tester.kind("dragSource"));
  EXPECT_EQ(*node.props.find("uris"), Value(List{"file:///a/x.txt"}));
  // "move" stands for copy and move together, so it is what a source with move set publishes.
  EXPECT_EQ(node.props.getString("operation"), "move");
  render::NodeId source = node.id;
  // Two drags run from one mounted source, one accepted and one refused, to show that the event's
  // bool reaches onEnded and that a finished drag does not block the next.
  tester.send(source, EventKind::dragStarted);
  tester.send(source, EventKind::dragEnded, true);
  tester.send(source, EventKind::dragStarted);
  tester.send(source, EventKind::dragEnded, false);
  EXPECT_EQ(log, (std::vector<std::string>{"started", "taken", "started", "refused"}));
}

}  // namespace
}  // namespace ui
