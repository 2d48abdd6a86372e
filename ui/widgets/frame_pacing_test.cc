#include <gtest/gtest.h>

#include <string>

#include "ui/testing/widget_tester.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

class Ticker : public StatefulWidget {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class TickerState : public State<Ticker> {
 public:
  WidgetPtr build(BuildContext&) override { return Text("tick " + std::to_string(ticks)); }
  int ticks = 0;
};

std::unique_ptr<StateBase> Ticker::createState() const { return std::make_unique<TickerState>(); }

// A paced view sends nothing while the renderer has not shown its last update; the changes
// made meanwhile go out together in one update when it has.
TEST(FramePacingTest, ChangesWaitForTheRendererAndGoOutTogether) {
  WidgetTester tester;
  tester.view().setPaced(true);
  tester.pumpWidget(make<Ticker>());
  // Shows every frame until the layout's reports bring no more.
  auto showAll = [&] {
    std::uint64_t frame;
    do {
      frame = tester.lastUpdate().frame;
      tester.view().rendererReady();
      tester.pump();
    } while (tester.lastUpdate().frame != frame);
  };
  showAll();
  auto& ticker = *tester.element(tester.text("tick 0")).findAncestorState<TickerState>();
  std::uint64_t shown = tester.lastUpdate().frame;

  ticker.setState([&] { ++ticker.ticks; });
  tester.pump();
  EXPECT_EQ(tester.lastUpdate().frame, shown + 1);
  EXPECT_TRUE(tester.exists(tester.text("tick 1")));
  for (int i = 0; i < 50; ++i) {
    ticker.setState([&] { ++ticker.ticks; });
    tester.pump(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(tester.lastUpdate().frame, shown + 1) << "held until the renderer showed frame 1";
  EXPECT_TRUE(tester.exists(tester.text("tick 1")));

  tester.view().rendererReady();
  tester.pump();
  EXPECT_EQ(tester.lastUpdate().frame, shown + 2);
  EXPECT_TRUE(tester.exists(tester.text("tick 51")));
  EXPECT_EQ(tester.lastUpdate().touched(), 1u) << "one prop change for the fifty";

  // A frame with nothing to send does not wait for the renderer.
  showAll();
  ticker.setState([&] { ++ticker.ticks; });
  tester.pump();
  EXPECT_TRUE(tester.exists(tester.text("tick 52")));
}

}  // namespace
}  // namespace ui
