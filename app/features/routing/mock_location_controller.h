#pragma once

// The mock location: the place reported as the device's location and the favourite places,
// kept in the settings store, and the calls that ask the desktop program to report a place.
// The program answers none of them on this platform: the location is never available there.

#include <memory>
#include <optional>
#include <vector>

#include "app/core/models/mock_location.h"
#include "ui/loop/serial_queue.h"
#include "ui/loop/task.h"
#include "ui/state/notifier.h"
#include "ui/state/provider.h"

namespace ui {
class Ref;
}

namespace app {

class ActiveMockNotifier : public ui::Notifier<std::optional<MockLocation>> {
 public:
  std::optional<MockLocation> build(ui::Ref& ref) override;
  // None forgets the stored place.
  ui::Task<void> set(std::optional<MockLocation> location);
};

// The favourite places in the order added. Without ==, like the places: every publication
// counts as a change.
struct MockFavorites {
  std::vector<MockLocation> places;
};

// Favourites differ by spot, not by name. Changes are written one after another, each to the
// list the one before it left, so that a quick second change never drops the first.
class MockFavoritesNotifier : public ui::Notifier<MockFavorites> {
 public:
  MockFavorites build(ui::Ref& ref) override;
  // Nothing happens when a favourite is at the same spot.
  ui::Task<void> add(MockLocation location);
  // Every favourite at that spot.
  ui::Task<void> remove(MockLocation location);

 private:
  ui::Task<void> change(std::function<void(std::vector<MockLocation>&)> edit);

  ui::SerialQueue writes_;
};

inline const auto activeMockProvider = ui::NotifierProvider<ActiveMockNotifier>();
inline const auto mockFavoritesProvider = ui::NotifierProvider<MockFavoritesNotifier>();

class MockLocationController {
 public:
  explicit MockLocationController(ui::Ref& ref) : ref_(ref) {}

  ui::Task<bool> isAvailable();
  // True when the program took the place; it is then the active one.
  ui::Task<bool> start(MockLocation location);
  ui::Task<void> stop();
  // Makes the stored active place agree with the program; whether a mock runs there.
  ui::Task<bool> reconcile();
  ui::Task<void> openDevSettings();

 private:
  ui::Ref& ref_;
};

extern const ui::Provider<std::shared_ptr<MockLocationController>> mockLocationControllerProvider;

}  // namespace app
