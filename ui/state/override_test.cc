/*
 * Checks how a container picks replacements: a supplied value for a provider that otherwise
 * throws, a fake notifier, and family overrides at both levels. Containers share the provider
 * definitions but keep their own entries.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "ui/loop/loop.h"
#include "ui/state/future_provider.h"
#include "ui/state/notifier.h"
#include "ui/state/provider.h"
#include "ui/state/provider_container.h"

namespace ui {
namespace {

struct Store {
  std::string theme;
};

inline const auto overriddenStoreProvider =
    Provider<std::shared_ptr<Store>>([](Ref&) -> std::shared_ptr<Store> {
      throw std::logic_error(
          "overriddenStoreProvider must be overridden where the container is set up");
    });
inline const auto themeProvider =
    Provider<std::string>([](Ref& ref) { return ref.watch(overriddenStoreProvider)->theme; });

class OverrideTest : public ::testing::Test {
 protected:
  Loop loop{LoopClock::virtualTime};
};

TEST_F(OverrideTest, UnsuppliedStoreFailsAndTheStartUpOverrideSuppliesIt) {
  ProviderContainer bare;
  // The store's build error is kept in its entry, rethrown by the watch in themeProvider's build,
  // and so reaches this read.
  EXPECT_THROW(bare.read(themeProvider), std::logic_error);

  ProviderContainer supplied(
      {overriddenStoreProvider.overrideWithValue(std::make_shared<Store>(Store{"dark"}))});
  EXPECT_EQ(supplied.read(themeProvider), "dark");
}

class Servers : public Notifier<int> {
 public:
  int build(Ref&) override { return 3; }
};
// Derived from Servers, so a pointer to it fits where the provider's element holds a Servers.
class FakeServers : public Servers {
 public:
  int build(Ref&) override { return 0; }
};
inline const auto serversProvider = NotifierProvider<Servers>();
// The recipe is not a coroutine, so it throws as soon as it is called.
inline const auto pingProvider = FutureProvider<int>::family<std::string>(
    [](Ref&, const std::string&) -> Task<int> { throw std::runtime_error("no network in tests"); });

TEST_F(OverrideTest, FakesReplaceNotifiersAndFamiliesWithTheMemberOverrideFirst) {
  ProviderContainer container({
      serversProvider.overrideWith([] { return std::make_shared<FakeServers>(); }),
      pingProvider.overrideWith([](Ref&, const std::string& host) -> Task<int> {
        co_return static_cast<int>(host.size());
      }),
      pingProvider("slow").overrideWith([](Ref&) -> Task<int> { co_return 999; }),
  });
  loop.pump();
  EXPECT_EQ(container.read(serversProvider), 0);
  EXPECT_NE(std::dynamic_pointer_cast<FakeServers>(container.read(serversProvider.notifier())),
            nullptr);
  // These first reads start the computations; the values are there after the pump.
  container.read(pingProvider("host"));
  container.read(pingProvider("slow"));
  loop.pump();
  EXPECT_EQ(container.read(pingProvider("host")).value(), 4);
  // "slow" is four letters long as well, so 999 instead of 4 shows that the member override won
  // over the family's.
  EXPECT_EQ(container.read(pingProvider("slow")).value(), 999);
}

}  // namespace
}  // namespace ui
