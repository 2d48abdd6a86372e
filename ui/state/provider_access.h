#pragma once

// Typed reading and listening, shared by Ref, ProviderContainer and WidgetRef.

#include <utility>

#include "ui/state/provider_core.h"

namespace ui::detail {

template <class P>
auto readValue(ContainerCore& core, const P& provider) {
  if constexpr (requires { typename P::Notifier; }) {
    return P::notifierOf(builtElement(core, provider.key()));
  } else {
    using View = typename P::View;
    typename View::Value value =
        View::view(unbox<typename View::State>(read(core, provider.key())));
    if constexpr (requires { View::afterRead(core, provider.key(), value); }) {
      View::afterRead(core, provider.key(), value);
    }
    return value;
  }
}

template <class P>
typename P::View::Value viewOf(const void* state) {
  using View = typename P::View;
  return View::view(unbox<typename View::State>(state));
}

// Adapts fn(const Value* previous, const Value& next). Errors reach read and watch, not
// listeners.
template <class View, class F>
ErasedListener typedListener(F fn) {
  return [fn = std::move(fn)](const void* previous, const void* next) mutable {
    if (!next) return;
    using State = typename View::State;
    const typename View::Value* before = previous ? &View::view(unbox<State>(previous)) : nullptr;
    fn(before, View::view(unbox<State>(next)));
  };
}

}  // namespace ui::detail
