#pragma once

// One widget element's hold on the container. The element calls beginBuild() before each build
// and endBuild() after it. A provider watched in a build stays watched until a build no longer
// watches it; listeners registered with listen() in a build replace those of the build before, so
// registering on every build never stacks (those of the build before stay quiet meanwhile).
// onChange runs, during the notification pass, when a watched value changes: the element marks
// itself for a rebuild there. Listeners that must outlive builds use ProviderContainer::listen.
// Destroying the consumer (unmounting) ends everything it holds.

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/state/widget_ref.h"

namespace ui {

class ProviderConsumer final : public WidgetRef {
 public:
  ProviderConsumer(ProviderContainer& container, std::function<void()> onChange);
  ProviderConsumer(const ProviderConsumer&) = delete;
  ProviderConsumer& operator=(const ProviderConsumer&) = delete;

  void beginBuild();
  void endBuild();

  const void* watchKey(const detail::ProviderKey& key, detail::ChangedFn changed) override;
  void listenKey(const detail::ProviderKey& key, detail::ErasedListener listener,
                 detail::ChangedFn changed) override;
  ProviderContainer& container() override { return container_; }

 private:
  struct Watch {
    detail::ProviderKey key;
    detail::ChangedFn changed;
    ProviderSubscription subscription;
    bool renewed;
    // What the last build saw: references it handed out stay valid until the next build.
    detail::ErasedState seen;
  };

  ProviderContainer& container_;
  std::function<void()> onChange_;
  std::vector<Watch> watches_;
  std::vector<ProviderSubscription> listens_;
  std::vector<ProviderSubscription> previousListens_;
  std::uint64_t build_ = 0;
};

}  // namespace ui
