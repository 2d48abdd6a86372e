#pragma once

// The state container: one entry per provider (per argument for a family), created on first use.
//
// Notification order: when a value changes, its listeners run synchronously, in the order they
// were registered. Entries that watch it are marked at once and brought up to date on their next
// read, or by the flush: one microtask, queued before those listeners run, that rebuilds the
// observed entries and so notifies their listeners in turn. Work that a listener hands to the loop
// as a microtask therefore runs after the whole notification pass, rebuilds included.
//
// The container lives on the loop of the thread that makes it.

#include <memory>
#include <vector>

#include "ui/state/override.h"
#include "ui/state/provider_access.h"
#include "ui/state/provider_core.h"
#include "ui/state/provider_subscription.h"

namespace ui {

class ProviderContainer {
 public:
  explicit ProviderContainer(const std::vector<Override>& overrides = {});
  ~ProviderContainer();
  ProviderContainer(const ProviderContainer&) = delete;
  ProviderContainer& operator=(const ProviderContainer&) = delete;

  template <class P>
  auto read(const P& provider) {
    return detail::readValue(*core_, provider);
  }
  // fn(const Value* previous, const Value& next) on each change while the subscription is kept.
  template <class P, class F>
  [[nodiscard]] ProviderSubscription listen(const P& provider, F fn) {
    using View = typename P::View;
    return detail::listen(*core_, provider.key(), detail::typedListener<View>(std::move(fn)),
                          View::changed);
  }
  template <class P>
  void invalidate(const P& provider) {
    detail::invalidate(*core_, provider.key());
  }

  detail::ContainerCore& core() { return *core_; }

 private:
  std::unique_ptr<detail::ContainerCore> core_;
};

}  // namespace ui
