/*
 * Runs the notifier against the fixture's real repository, with a billing service whose address
 * refuses connections. The first test covers the detection pass and the second the user's own
 * additions and removals, both read back through the provider.
 */
#include "app/features/providers/ru_apps_bypass_notifier.h"

#include <gtest/gtest.h>

#include "app/core/network/billing_api_service.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/vpn_side_fixture.h"
#include "tests/support/loopback_http_server.h"

namespace app {
namespace {

using namespace std::chrono_literals;

class RuAppsBypassTest : public testing::VpnSideFixture {
 protected:
  RuAppsBypassTest() {
    // Both addresses point at a refusing loopback port, so fetching the listed apps fails and
    // recompute() detects against an empty set.
    const std::string refused =
        "https://127.0.0.1:" + std::to_string(test_support::refusingLoopbackPort());
    auto api = std::make_shared<BillingApiService>(BillingApiTransport::create({refused, refused}));
    // An aliasing pointer with an empty owner: the container can use the repository but does not
    // own it, so the fixture's repo_ has to outlive the container's use of it.
    auto repo = std::shared_ptr<RoutingRepository>(std::shared_ptr<void>(), repo_.get());
    container_ = std::make_unique<ui::ProviderContainer>(
        std::vector<ui::Override>{routingRepositoryProvider.overrideWithValue(repo),
                                  serverRepositoryProvider.overrideWithValue(serverRepo_),
                                  vpnPlatformChannelProvider.overrideWithValue(channel_),
                                  billingApiServiceProvider.overrideWithValue(api)});
  }
  template <class T>
  T run(ui::Task<T> task) {
    ui::Future<T> future = ui::start(std::move(task));
    // The rounds are limited, so a task that never completes fails the expectation instead of
    // hanging the test.
    for (int i = 0; i < 2000 && !future.isCompleted(); ++i) {
      loop_.runUntil([&] { return future.isCompleted(); }, 1ms);
      loop_.pump(50ms);
    }
    EXPECT_TRUE(future.isCompleted());
    return future.await_resume();
  }
  std::shared_ptr<RuAppsBypassNotifier> bypass() {
    return container().read(ruAppsBypassProvider.notifier());
  }
};

TEST_F(RuAppsBypassTest, WithNothingInstalledTheStoredListStaysWithoutBlanksAndRepeats) {
  std::vector<std::string> stored = {"ru.bank", "", "ru.mail", "ru.bank"};
  run(repo_->setRuAppsAuto(std::move(stored)));
  run(repo_->addRuApp("ru.taxi"));
  run(repo_->removeRuApp("ru.mail"));

  // The stored "ru.bank" and "ru.mail" with "ru.taxi" added and "ru.mail" removed make two
  // effective entries.
  EXPECT_EQ(run(bypass()->recompute()), 2);
  // The user's removal is kept apart from the automatic list, so "ru.mail" is still in it.
  EXPECT_EQ(repo_->getRuAppsAuto(), (std::vector<std::string>{"ru.bank", "ru.mail"}));
  EXPECT_EQ(container().read(ruAppsBypassProvider),
            (std::vector<std::string>{"ru.bank", "ru.taxi"}));
}

TEST_F(RuAppsBypassTest, AddingAnAppTheUserRemovedMakesItEffectiveAgain) {
  run(repo_->removeRuApp("ru.mail"));
  EXPECT_TRUE(container().read(ruAppsBypassProvider).empty());
  // Adding has to cancel the earlier removal, or the id would stay hidden.
  run(bypass()->addApp("ru.mail", 10123));
  EXPECT_EQ(container().read(ruAppsBypassProvider), std::vector<std::string>{"ru.mail"});
  run(bypass()->removeApp("ru.mail"));
  EXPECT_TRUE(container().read(ruAppsBypassProvider).empty());
}

}  // namespace
}  // namespace app
