#include "app/features/routing/mock_location_controller.h"

#include <algorithm>

#include "app/features/providers/app_wide_providers.h"

namespace app {

std::optional<MockLocation> ActiveMockNotifier::build(ui::Ref& ref) {
  return ref.watch(routingRepositoryProvider)->getActiveMock();
}

ui::Task<void> ActiveMockNotifier::set(std::optional<MockLocation> location) {
  co_await ref().read(routingRepositoryProvider)->setActiveMock(location);
  setState(std::move(location));
}

MockFavorites MockFavoritesNotifier::build(ui::Ref& ref) {
  return {ref.watch(routingRepositoryProvider)->getMockFavorites()};
}

ui::Task<void> MockFavoritesNotifier::add(MockLocation location) {
  return change([location = std::move(location)](std::vector<MockLocation>& list) {
    if (std::ranges::none_of(list, [&](const auto& f) { return f.sameSpot(location); })) {
      list.push_back(location);
    }
  });
}

ui::Task<void> MockFavoritesNotifier::remove(MockLocation location) {
  return change([location = std::move(location)](std::vector<MockLocation>& list) {
    std::erase_if(list, [&](const MockLocation& f) { return f.sameSpot(location); });
  });
}

ui::Task<void> MockFavoritesNotifier::change(std::function<void(std::vector<MockLocation>&)> edit) {
  std::function<ui::Task<void>()> write = [this, edit = std::move(edit)]() -> ui::Task<void> {
    MockFavorites next = state();
    edit(next.places);
    co_await ref().read(routingRepositoryProvider)->setMockFavorites(next.places);
    setState(std::move(next));
  };
  auto written = writes_.run<void>(std::move(write));
  co_await std::move(written);
}

ui::Task<bool> MockLocationController::isAvailable() {
  co_return co_await ref_.read(vpnPlatformChannelProvider)->isMockLocationAvailable();
}

ui::Task<bool> MockLocationController::start(MockLocation location) {
  auto channel = ref_.read(vpnPlatformChannelProvider);
  bool started = co_await channel->startMockLocation(location.lat, location.lng, location.name);
  if (started) co_await ref_.read(activeMockProvider.notifier())->set(std::move(location));
  co_return started;
}

ui::Task<void> MockLocationController::stop() {
  co_await ref_.read(vpnPlatformChannelProvider)->stopMockLocation();
  co_await ref_.read(activeMockProvider.notifier())->set(std::nullopt);
}

// The settings store is the only writer of its file and always at least as new as it, so the
// stored place is read from the store as it stands.
ui::Task<bool> MockLocationController::reconcile() {
  std::optional<MockLocation> stored = ref_.read(routingRepositoryProvider)->getActiveMock();
  bool running = co_await ref_.read(vpnPlatformChannelProvider)->isMockRunning();
  auto active = ref_.read(activeMockProvider.notifier());
  const std::optional<MockLocation> shown = ref_.read(activeMockProvider);
  if (!stored) {
    if (shown) co_await active->set(std::nullopt);
    co_return running;
  }
  if (running) {
    if (!shown || !shown->sameSpot(*stored)) co_await active->set(stored);
    co_return true;
  }
  if (shown) co_await active->set(std::nullopt);
  co_return false;
}

ui::Task<void> MockLocationController::openDevSettings() {
  co_await ref_.read(vpnPlatformChannelProvider)->openDevSettings();
}

const ui::Provider<std::shared_ptr<MockLocationController>> mockLocationControllerProvider(
    [](ui::Ref& ref) { return std::make_shared<MockLocationController>(ref); });

}  // namespace app
