/*
 * Keeps one widget element's watches and listeners in step with its builds. Watches are carried
 * over by marking: beginBuild() clears the marks, watchKey() sets them on what is asked for again,
 * and endBuild() drops the rest. Listeners are registered afresh in each build instead, and
 * endBuild() releases the previous set.
 */
#include "ui/state/provider_consumer.h"

#include <utility>

namespace ui {

ProviderConsumer::ProviderConsumer(ProviderContainer& container, std::function<void()> onChange)
    : container_(container), onChange_(std::move(onChange)) {}

void ProviderConsumer::beginBuild() {
  ++build_;
  for (auto& watch : watches_) watch.renewed = false;
  // The old subscriptions live on until endBuild(), so an auto-dispose entry listened to in both
  // builds is not left without observers in between.
  previousListens_ = std::exchange(listens_, {});
}

void ProviderConsumer::endBuild() {
  std::erase_if(watches_, [](const Watch& watch) { return !watch.renewed; });
  previousListens_.clear();
}

const void* ProviderConsumer::watchKey(const detail::ProviderKey& key, detail::ChangedFn changed) {
  for (auto& watch : watches_) {
    if (watch.key == key && watch.changed == changed) {
      watch.renewed = true;
      watch.seen = detail::readShared(container_.core(), key);
      return watch.seen.get();
    }
  }
  auto subscription = detail::listen(
      container_.core(), key, [this](const void*, const void*) { onChange_(); }, changed);
  auto seen = detail::readShared(container_.core(), key);
  watches_.push_back({key, changed, std::move(subscription), true, seen});
  return seen.get();
}

void ProviderConsumer::listenKey(const detail::ProviderKey& key, detail::ErasedListener listener,
                                 detail::ChangedFn changed) {
  listens_.push_back(detail::listen(
      container_.core(), key,
      [this, build = build_, listener = std::move(listener)](const void* previous,
                                                             const void* next) {
        // A listener registered in build 4 finds build_ at 5 once the next build begins, and stays
        // quiet.
        if (build == build_) listener(previous, next);
      },
      changed));
}

}  // namespace ui
