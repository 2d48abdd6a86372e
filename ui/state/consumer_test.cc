/*
 * Checks how a ProviderConsumer ties watches and listeners to the builds of a widget. A fake
 * element brackets a build function between beginBuild() and endBuild(), and what that function
 * registers replaces what the build before had registered. A change to something watched only
 * marks the element; the tests call rebuild() themselves, so they can look at the state between
 * mark and build.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/loop/loop.h"
#include "ui/state/provider.h"
#include "ui/state/provider_consumer.h"
#include "ui/state/provider_container.h"
#include "ui/state/state_provider.h"

namespace ui {
namespace {

// Stands in for a widget element: builds through a ProviderConsumer and records when it was
// marked for a rebuild.
class FakeElement {
 public:
  FakeElement(ProviderContainer& container, std::function<void(WidgetRef&)> build)
      : consumer_(container, [this] { ++marks; }), build_(std::move(build)) {
    // The first build runs in the constructor, so a test's first explicit rebuild() is the second
    // build.
    rebuild();
  }
  void rebuild() {
    consumer_.beginBuild();
    build_(consumer_);
    consumer_.endBuild();
  }
  int marks = 0;

 private:
  ProviderConsumer consumer_;
  std::function<void(WidgetRef&)> build_;
};

class ConsumerTest : public ::testing::Test {
 protected:
  void set(const StateProvider<int>& provider, int value) {
    container.read(provider.notifier())->setState(value);
    // Without the pump, marks caused by the change might not have been counted yet when the test
    // looks.
    loop.pump();
  }

  Loop loop{LoopClock::virtualTime};
  std::vector<std::string> heard;
  ProviderContainer container;
  const StateProvider<int> status = StateProvider<int>([](Ref&) { return 0; });
};

// Three builds register three listeners, but only the last one's remains; otherwise "0->1" would
// be heard three times.
TEST_F(ConsumerTest, ListenRegisteredOnEveryBuildFiresOncePerChange) {
  FakeElement element(container, [this](WidgetRef& ref) {
    ref.listen(status, [this](const int* previous, const int& next) {
      heard.push_back(std::to_string(*previous) + "->" + std::to_string(next));
    });
  });
  element.rebuild();
  element.rebuild();

  set(status, 1);
  set(status, 2);

  EXPECT_EQ(heard, (std::vector<std::string>{"0->1", "1->2"}));
}

TEST_F(ConsumerTest, ListenersOfTheBuildBeforeStayQuietWhileTheNextBuildRuns) {
  int build = 0;
  FakeElement element(container, [&](WidgetRef& ref) {
    ++build;
    // `build` is captured by value, so that a listener reports the build that registered it and
    // not the latest one.
    ref.listen(status, [&, build](const int*, const int& next) {
      heard.push_back("build " + std::to_string(build) + " heard " + std::to_string(next));
    });
    if (build == 2) ref.read(status.notifier())->setState(5);  // a change in mid-build
  });
  element.rebuild();
  // No pump comes before this check: the change made in mid-build is heard by the time rebuild()
  // returns.
  EXPECT_EQ(heard, std::vector<std::string>{"build 2 heard 5"});
}

TEST_F(ConsumerTest, WatchMarksForRebuildAndTheLastBuildDecidesWhatIsObserved) {
  const auto other = StateProvider<int>([](Ref&) { return 0; });
  int builds = 0;
  const auto doubled = Provider<int>::autoDispose([&](Ref& ref) {
    int build = ++builds;
    heard.push_back("build " + std::to_string(build));
    ref.onDispose([this, build] { heard.push_back("dispose " + std::to_string(build)); });
    return ref.watch(status) * 2;
  });
  bool watchDoubled = true;
  std::vector<int> shown;
  FakeElement element(container, [&](WidgetRef& ref) {
    if (watchDoubled) {
      shown.push_back(ref.watch(doubled));
      // Does nothing when called, but would keep `doubled` alive. So "dispose 2" proves that the
      // third build dropped the listener as well as the watch.
      ref.listen(doubled, [](const int*, const int&) {});
    } else {
      shown.push_back(ref.watch(other));
    }
  });

  set(status, 1);
  EXPECT_EQ(element.marks, 1);
  element.rebuild();
  watchDoubled = false;
  element.rebuild();
  loop.pump();
  set(status, 2);
  set(other, 9);
  element.rebuild();

  // One mark is for status becoming 1 and one for other becoming 9. Status becoming 2 gives none,
  // as only `doubled` depended on it and the element no longer watches that.
  EXPECT_EQ(element.marks, 2);
  EXPECT_EQ(shown, (std::vector<int>{0, 2, 0, 9}));
  EXPECT_EQ(heard, (std::vector<std::string>{"build 1", "dispose 1", "build 2", "dispose 2"}));
}

TEST_F(ConsumerTest, UnmountingEndsWatchesAndListeners) {
  auto element = std::make_unique<FakeElement>(container, [this](WidgetRef& ref) {
    ref.watch(status);
    ref.listen(status, [this](const int*, const int&) { heard.push_back("heard"); });
  });
  // A watch that outlived the element would call a mark callback whose captured `this` is gone.
  element.reset();
  set(status, 1);
  EXPECT_TRUE(heard.empty());
}

// A large value that counts its copies.
struct Table {
  std::vector<std::string> rows;
  inline static int copies = 0;
  explicit Table(std::vector<std::string> r) : rows(std::move(r)) {}
  Table(const Table& other) : rows(other.rows) { ++copies; }
  Table(Table&&) = default;
  // Deleted so that no copy can escape the count: copying is possible only through the constructor
  // above. Moves are not counted.
  Table& operator=(const Table&) = delete;
  Table& operator=(Table&&) = default;
  friend bool operator==(const Table& a, const Table& b) { return a.rows == b.rows; }
};

TEST_F(ConsumerTest, WatchHandsOutTheValueItselfValidUntilTheNextBuild) {
  const auto table = StateProvider<Table>([](Ref&) { return Table({"a", "b"}); });
  // Builds the value before the counter is reset, so that only copies made from the watch onwards
  // count.
  container.read(table);
  const Table* seen = nullptr;
  Table::copies = 0;
  FakeElement element(container, [&](WidgetRef& ref) {
    const Table& t = ref.watch(table);
    seen = &t;
  });
  EXPECT_EQ(Table::copies, 0);

  // A new value: what the last build saw is still there for it until it builds again.
  container.read(table.notifier())->setState(Table({"c"}));
  loop.pump();
  EXPECT_EQ(element.marks, 1);
  // The provider already holds {"c"}, yet the table seen by the last build must stay alive and
  // unchanged, because the element may use its reference until it builds again.
  EXPECT_EQ(seen->rows, (std::vector<std::string>{"a", "b"}));
  element.rebuild();
  EXPECT_EQ(seen->rows, std::vector<std::string>{"c"});
  EXPECT_EQ(Table::copies, 0);
}

}  // namespace
}  // namespace ui
