#pragma once

// What a screen's build sees of the state container: watch in build, read in handlers, listen,
// invalidate. The widget layer implements it for its consumer elements, normally by forwarding to
// a ProviderConsumer.

#include <utility>

#include "ui/state/provider_access.h"
#include "ui/state/provider_container.h"

namespace ui {

class WidgetRef {
 public:
  virtual ~WidgetRef() = default;

  // The value, and a rebuild of the element whenever it changes. A reference, valid until the
  // element's next build: `const auto& servers = ref.watch(serversProvider);` copies nothing.
  template <class P>
  const typename P::View::Value& watch(const P& provider) {
    using View = typename P::View;
    return View::view(detail::unbox<typename View::State>(watchKey(provider.key(), View::changed)));
  }
  template <class P>
  auto read(const P& provider) {
    return detail::readValue(container().core(), provider);
  }
  // fn(const Value* previous, const Value& next); registered anew by every build.
  template <class P, class F>
  void listen(const P& provider, F fn) {
    using View = typename P::View;
    listenKey(provider.key(), detail::typedListener<View>(std::move(fn)), View::changed);
  }
  template <class P>
  void invalidate(const P& provider) {
    container().invalidate(provider);
  }

  // The erased operations an implementation provides.
  virtual const void* watchKey(const detail::ProviderKey& key, detail::ChangedFn changed) = 0;
  virtual void listenKey(const detail::ProviderKey& key, detail::ErasedListener listener,
                         detail::ChangedFn changed) = 0;
  virtual ProviderContainer& container() = 0;
};

}  // namespace ui
