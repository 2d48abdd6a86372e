#pragma once

// The type-erased core of the state container, as the typed providers see it. Entries hold their
// state as an opaque shared object; the typed layers box and unbox it and compare it.

#include <functional>
#include <memory>

#include "ui/state/provider_key.h"
#include "ui/state/provider_subscription.h"

namespace ui {

class Loop;
class Ref;

namespace detail {

class ContainerCore;
struct ProviderEntry;

using ErasedState = std::shared_ptr<const void>;
// Whether the part of a state that one observer cares about differs between two states.
using ChangedFn = bool (*)(const void* previous, const void* next);
// Called on each change; `previous` is null when there was no value before, `next` is null when
// the entry now holds an error.
using ErasedListener = std::function<void(const void* previous, const void* next)>;

template <class S>
ErasedState box(S state) {
  return std::make_shared<const S>(std::move(state));
}
template <class S>
const S& unbox(const void* state) {
  return *static_cast<const S*>(state);
}

// The typed half of an entry. One element lives as long as its entry, across rebuilds.
class ProviderElement {
 public:
  virtual ~ProviderElement() = default;
  // The entry's new state. Throwing leaves the entry holding the error.
  virtual ErasedState build(const std::shared_ptr<Ref>& ref) = 0;
  virtual bool sameState(const void* a, const void* b) const = 0;

  ProviderEntry* entry = nullptr;
};

// How a provider's state reads as a value for watch, read and listen.
template <class T>
struct ValueView {
  using State = T;
  using Value = T;
  static const Value& view(const State& state) { return state; }
  static constexpr ChangedFn changed = nullptr;  // any change of the state
};

// Reading and observing by key. Each brings the entry up to date first and rethrows its error.
const void* read(ContainerCore& core, const ProviderKey& key);
// The same, held: it stays valid after the entry moves on to a new state.
ErasedState readShared(ContainerCore& core, const ProviderKey& key);
ProviderElement& builtElement(ContainerCore& core, const ProviderKey& key);
const void* watch(ProviderEntry& dependent, const ProviderKey& key, ChangedFn changed);
ProviderSubscription listen(ContainerCore& core, const ProviderKey& key, ErasedListener listener,
                            ChangedFn changed);
void invalidate(ContainerCore& core, const ProviderKey& key);

// An entry's own side, for elements and notifiers.
void publish(ProviderEntry& entry, ErasedState state);
const void* currentState(const ProviderEntry& entry);  // null before the first value
const void* freshState(ProviderEntry& entry);          // up to date; rethrows the error
bool isBuilding(const ProviderEntry& entry);
bool rebuildPending(const ProviderEntry& entry);  // invalidated, or a watched value changed
Ref& currentRef(const ProviderEntry& entry);
Loop& loopOf(const ProviderEntry& entry);

}  // namespace detail
}  // namespace ui
