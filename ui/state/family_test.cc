/*
 * Checks that each argument of a provider family names a separate entry with its own computation
 * and state, using a container on a virtual clock.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ui/loop/loop.h"
#include "ui/loop/time.h"
#include "ui/state/future_provider.h"
#include "ui/state/notifier.h"
#include "ui/state/provider_container.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

class FamilyTest : public ::testing::Test {
 protected:
  Loop loop{LoopClock::virtualTime};
  std::map<std::string, int> computations;
  ProviderContainer container;
};

TEST_F(FamilyTest, EachArgumentHasItsOwnEntryAndIsInvalidatedAlone) {
  const auto account = FutureProvider<std::string>::family<std::string>(
      [this](Ref&, const std::string& slot) -> Task<std::string> {
        int run = ++computations[slot];
        co_await delay(1s);
        co_return slot + "#" + std::to_string(run);
      });
  std::vector<std::string> heard;
  auto listen = [&](const std::string& slot) {
    return container.listen(account(slot), [&heard](auto*, const AsyncValue<std::string>& next) {
      // Skips the loading states, in which an invalidated entry still carries its earlier value.
      if (!next.isLoading()) heard.push_back(next.value());
    });
  };
  auto a = listen("a");
  auto b = listen("b");
  container.read(account(std::string("a")));  // an equal argument names the same entry
  loop.pump(1s);

  // Marks the entry and no more; the next pump runs the flush that starts the second computation
  // of "a", then its delay.
  container.invalidate(account("a"));
  loop.pump(1s);

  // The repeated read started no run of its own, and invalidating "a" left "b" at one run.
  EXPECT_EQ(computations, (std::map<std::string, int>{{"a", 2}, {"b", 1}}));
  EXPECT_EQ(heard, (std::vector<std::string>{"a#1", "b#1", "a#2"}));
}

class SlotFlag : public Notifier<bool> {
 public:
  explicit SlotFlag(std::string slot) : slot_(std::move(slot)) {}
  bool build(Ref&) override { return slot_ == "legacy"; }
  void set(bool value) { setState(value); }

 private:
  std::string slot_;
};

TEST_F(FamilyTest, NotifierMembersAreMadeWithTheirArgumentAndKeepTheirOwnState) {
  const auto flag = NotifierProvider<SlotFlag>::family<std::string>();
  // Reading notifier() builds the member first, so set() changes a finished state: false to true
  // here, true to false for "legacy".
  container.read(flag("second").notifier())->set(true);
  container.read(flag("legacy").notifier())->set(false);
  EXPECT_TRUE(container.read(flag("second")));
  EXPECT_FALSE(container.read(flag("legacy")));
  // Built by this read; false shows that the true set on "second" stayed there.
  EXPECT_FALSE(container.read(flag("third")));
}

}  // namespace
}  // namespace ui
