#pragma once

// What a provider's builder (and a notifier) uses to reach the rest of the container. One Ref
// belongs to one build: once the entry is rebuilt or disposed it is no longer mounted, and using
// it throws std::logic_error, which ends a superseded asynchronous computation early.

#include <functional>
#include <memory>

#include "ui/state/provider_access.h"
#include "ui/state/provider_core.h"

namespace ui {

class Ref {
 public:
  class Passkey {
    Passkey() = default;
    friend class detail::ContainerCore;
  };
  Ref(Passkey, detail::ContainerCore& core, detail::ProviderEntry& entry);
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  // The value, and a rebuild of this entry whenever it changes.
  template <class P>
  typename P::View::Value watch(const P& provider) {
    using View = typename P::View;
    return detail::viewOf<P>(detail::watch(entry(), provider.key(), View::changed));
  }
  template <class P>
  auto read(const P& provider) {
    return detail::readValue(core(), provider);
  }
  // fn(const Value* previous, const Value& next) on each change, until this build ends.
  template <class P, class F>
  void listen(const P& provider, F fn) {
    using View = typename P::View;
    auto subscription = std::make_shared<ProviderSubscription>(detail::listen(
        core(), provider.key(), detail::typedListener<View>(std::move(fn)), View::changed));
    onDispose([subscription] { subscription->cancel(); });
  }
  template <class P>
  void invalidate(const P& provider) {
    detail::invalidate(core(), provider.key());
  }
  void invalidateSelf();
  // Runs when this build is replaced by a new one or the entry is disposed.
  void onDispose(std::function<void()> fn);

  bool mounted() const { return entry_ != nullptr; }

 private:
  friend class detail::ContainerCore;
  void unmount() {
    core_ = nullptr;
    entry_ = nullptr;
  }
  detail::ContainerCore& core() const;
  detail::ProviderEntry& entry() const;

  detail::ContainerCore* core_;
  detail::ProviderEntry* entry_;
};

}  // namespace ui
