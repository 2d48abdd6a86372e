/*
 * Keeps the mock location in three places in step: the settings store, the state the screens watch
 * and the program that reports the place. The two notifiers write to the store first and publish
 * afterwards, so a write that throws leaves the shown state as it was. The controller asks the
 * program first and changes the active place only after its answer.
 */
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
    // Compared by spot, so the same place under another name is not added again.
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
  // The list is read when the queued job runs, not when the change is requested. Two quick
  // additions A and B to an empty list write [A] and then [A, B]; read earlier, both would start
  // from the empty list and A would be lost.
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
  // When the program refuses, the previously active place stays stored and shown.
  if (started) {
    auto active = ref_.read(activeMockProvider.notifier());
    auto saved = active->set(std::move(location));
    co_await std::move(saved);
  }
  co_return started;
}

ui::Task<void> MockLocationController::stop() {
  co_await ref_.read(vpnPlatformChannelProvider)->stopMockLocation();
  auto active = ref_.read(activeMockProvider.notifier());
  auto cleared = active->set(std::nullopt);
  co_await std::move(cleared);
}

// The settings store is the only writer of its file and always at least as new as it, so the
// stored place is read from the store as it stands.
ui::Task<bool> MockLocationController::reconcile() {
  // Taken before the first await, so it is the stored place as it stood when the check began.
  std::optional<MockLocation> stored = ref_.read(routingRepositoryProvider)->getActiveMock();
  bool running = co_await ref_.read(vpnPlatformChannelProvider)->isMockRunning();
  auto active = ref_.read(activeMockProvider.notifier());
  const std::optional<MockLocation> shown = ref_.read(activeMockProvider);
  // A stored place counts only while the program really runs a mock; otherwise the place to show
  // is none.
  std::optional<MockLocation> next = running ? stored : std::nullopt;
  // They agree when both are none or both are the same spot. Only a difference is written, which
  // avoids needless writes and rebuilds: with no mock running but a place still shown, the place
  // is cleared.
  const bool agrees = next ? shown && shown->sameSpot(*next) : !shown;
  if (!agrees) {
    auto saved = active->set(std::move(next));
    co_await std::move(saved);
  }
  co_return running;
}

ui::Task<void> MockLocationController::openDevSettings() {
  co_await ref_.read(vpnPlatformChannelProvider)->openDevSettings();
}

// The controller keeps a reference to this ref, so it must not be used after the ref is gone.
const ui::Provider<std::shared_ptr<MockLocationController>> mockLocationControllerProvider(
    [](ui::Ref& ref) { return std::make_shared<MockLocationController>(ref); });

}  // namespace app
