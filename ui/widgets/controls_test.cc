/*
 * Drives the refresh control and the segmented button through a widget tester. Each test pumps a
 * widget, finds its node by kind, sends it events as a renderer would and then reads the node's
 * props back. The refresh test moves time by hand with `pump`, so the order of pulls and pumps is
 * what it checks.
 */
#include "ui/widgets/controls.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ui/loop/future.h"
#include "ui/loop/time.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

TEST(RefreshTest, ShowsProgressUntilTheTaskEndsAndIgnoresPullsMeanwhile) {
  int runs = 0;
  bool fail = false;
  WidgetTester tester;
  tester.loop().setErrorHandler([](std::exception_ptr) {});
  tester.pumpWidget(RefreshIndicator(
      [&]() -> Task<void> {
        ++runs;
        co_await delay(2s);
        if (fail) throw std::runtime_error("offline");
      },
      Text("list")));
  auto refresh = tester.kind("refresh");
  auto pull = [&] { tester.send(tester.single(refresh), EventKind::refresh); };

  pull();
  EXPECT_TRUE(tester.node(refresh).props.getBool("refreshing"));
  // Sent while the first run still waits in its delay, so it must not start another: `runs` is
  // still 1 further down.
  pull();
  tester.pump(1s);
  EXPECT_TRUE(tester.node(refresh).props.getBool("refreshing"));
  // The two pumps of 1s add up to the task's 2s delay: progress must show after the first and be
  // gone after the second.
  tester.pump(1s);
  EXPECT_FALSE(tester.node(refresh).props.getBool("refreshing"));
  EXPECT_EQ(runs, 1);

  // A failed refresh ends the progress too.
  fail = true;
  // Also shows that a pull counts again once the earlier run has ended, as `runs` goes from 1 to
  // 2.
  pull();
  tester.pump(2s);
  EXPECT_FALSE(tester.node(refresh).props.getBool("refreshing"));
  EXPECT_EQ(runs, 2);
}

// A single-choice segmented button over its own selection.
class Choice : public StatefulWidget {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class ChoiceState : public State<Choice> {
 public:
  WidgetPtr build(BuildContext&) override {
    return SegmentedButton({.segments = {{"Off", ""}, {"Auto", "autorenew"}, {"On", "check"}},
                            .selected = {selected},
                            .onTapped = [this](int i) { setState([this, i] { selected = i; }); }});
  }
  int selected = 0;
};

std::unique_ptr<StateBase> Choice::createState() const { return std::make_unique<ChoiceState>(); }

TEST(SegmentedTest, TappedSegmentBecomesTheSelection) {
  WidgetTester tester;
  tester.pumpWidget(make<Choice>());
  auto segmented = tester.kind("segmented");
  // "Off" has an empty icon, and its map is expected to have no "icon" entry at all.
  EXPECT_EQ(*tester.node(segmented).props.find("segments"),
            Value(List{Map{{"label", "Off"}}, Map{{"label", "Auto"}, {"icon", "autorenew"}},
                       Map{{"label", "On"}, {"icon", "check"}}}));
  // The value is the index tapped: `onTapped` stores 2 through `setState`, and the rebuild turns
  // the list {0} into {2}.
  tester.send(tester.single(segmented), EventKind::changed, 2);
  EXPECT_EQ(*tester.node(segmented).props.find("selected"), Value(List{2}));
  EXPECT_TRUE(tester.isEnabled(segmented));
}

TEST(SegmentedTest, WithoutACallbackIsDisabledAndIgnoresTaps) {
  WidgetTester tester;
  tester.pumpWidget(SegmentedButton({.segments = {{"A", ""}, {"B", ""}}, .selected = {0}}));
  auto segmented = tester.kind("segmented");
  EXPECT_FALSE(tester.isEnabled(segmented));
  tester.send(tester.single(segmented), EventKind::changed, 1);
  EXPECT_EQ(*tester.node(segmented).props.find("selected"), Value(List{0}));
}

}  // namespace
}  // namespace ui
