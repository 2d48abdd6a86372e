#pragma once

// What the asynchronous kinds (future, stream, async notifier) share. Their state is an
// AsyncValue plus the future that `provider.future()` reads: a future still pending when a new
// computation starts carries on, so that whoever awaits it gets the newest result. A result of a
// computation that was invalidated or replaced is dropped.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "ui/loop/future.h"
#include "ui/loop/loop.h"
#include "ui/loop/task.h"
#include "ui/state/async_value.h"
#include "ui/state/provider_core.h"
#include "ui/state/ref.h"

namespace ui {
namespace detail {

template <class T>
struct AsyncState {
  AsyncValue<T> value;
  Future<T> future;
  std::uint64_t futureId = 0;  // futures have no identity of their own
};

template <class T>
struct AsyncView {
  using State = AsyncState<T>;
  using Value = AsyncValue<T>;
  static const Value& view(const State& state) { return state.value; }
  static bool valueChanged(const void* a, const void* b) {
    return !(unbox<State>(a).value == unbox<State>(b).value);
  }
  static constexpr ChangedFn changed = &valueChanged;
};

// Watching the future rebuilds the watcher when a new computation starts, not when it ends.
template <class T>
struct FutureView {
  using State = AsyncState<T>;
  using Value = Future<T>;
  static const Value& view(const State& state) { return state.future; }
  static bool futureChanged(const void* a, const void* b) {
    return unbox<State>(a).futureId != unbox<State>(b).futureId;
  }
  static constexpr ChangedFn changed = &futureChanged;

  // A read keeps an auto-dispose entry alive until its future completes.
  static void afterRead(ContainerCore& core, const ProviderKey& key, const Future<T>& future) {
    if (future.isCompleted()) return;
    auto hold = std::make_shared<ProviderSubscription>(listen(core, key, nullptr, nullptr));
    future.whenComplete([hold] { hold->cancel(); });
  }
};

template <class T>
class AsyncElement;

template <class T>
Detached runComputation(AsyncElement<T>* element, std::shared_ptr<Ref> ref,
                        std::function<Task<T>(Ref&)> compute) {
  AsyncValue<T> result;
  try {
    result = AsyncValue<T>::data(co_await compute(*ref));
  } catch (...) {
    result = AsyncValue<T>::error(std::current_exception());
  }
  if (ref->mounted()) element->deliver(ref, std::move(result));
}

template <class T>
class AsyncElement : public ProviderElement {
 public:
  ~AsyncElement() override {
    if (pending_ && !pending_->isCompleted()) {
      pending_->completeError(
          std::make_exception_ptr(std::runtime_error("provider disposed before its value")));
    }
  }

  bool sameState(const void* a, const void* b) const override {
    const auto& x = unbox<AsyncState<T>>(a);
    const auto& y = unbox<AsyncState<T>>(b);
    return x.futureId == y.futureId && x.value == y.value;
  }

  // A result of the build that `ref` belongs to. One that arrives while the entry builds (it
  // came synchronously) is published right after the build.
  void deliver(const std::shared_ptr<Ref>& ref, AsyncValue<T> result) {
    if (!ref->mounted() || rebuildPending(*entry)) return;
    if (isBuilding(*entry)) {
      loopOf(*entry).scheduleMicrotask([this, ref, result = std::move(result)]() mutable {
        if (ref->mounted()) deliver(ref, std::move(result));
      });
      return;
    }
    publish(*entry, settled(std::move(result)));
  }

  // A state set by an async notifier's method.
  void set(AsyncValue<T> value) {
    if (isBuilding(*entry)) throw std::logic_error("state set while its provider builds");
    ErasedState state = value.isLoading() ? loading() : settled(std::move(value));
    publish(*entry, std::move(state));
  }

  const AsyncState<T>& freshAsyncState() const { return unbox<AsyncState<T>>(freshState(*entry)); }

 protected:
  // The state while a new computation runs: loading, the value before kept.
  ErasedState loading() {
    if (!pending_ || pending_->isCompleted()) {
      pending_.emplace();
      ++futureId_;
    }
    return box(AsyncState<T>{AsyncValue<T>::loading().withPreviousValue(currentValue()),
                             pending_->future(), futureId_});
  }

  void run(std::function<Task<T>(Ref&)> compute, const std::shared_ptr<Ref>& ref) {
    runComputation(this, ref, std::move(compute));
  }

 private:
  ErasedState settled(AsyncValue<T> value) {
    value = std::move(value).withPreviousValue(currentValue());
    Future<T> future;
    if (pending_ && !pending_->isCompleted()) {
      if (value.hasError()) {
        pending_->completeError(value.error());
      } else {
        pending_->complete(value.value());
      }
      future = pending_->future();
    } else {
      future = value.hasError() ? Future<T>::error(value.error()) : Future<T>::value(value.value());
      ++futureId_;
    }
    return box(AsyncState<T>{std::move(value), std::move(future), futureId_});
  }

  const AsyncValue<T>* currentValue() const {
    const void* state = currentState(*entry);
    return state ? &unbox<AsyncState<T>>(state).value : nullptr;
  }

  std::optional<Completer<T>> pending_;
  std::uint64_t futureId_ = 0;
};

}  // namespace detail

// `provider.future()`: reads (and watches) as a Future of the provider's next value.
template <class T>
class FutureOf {
 public:
  using View = detail::FutureView<T>;
  explicit FutureOf(detail::ProviderKey key) : key_(std::move(key)) {}
  const detail::ProviderKey& key() const { return key_; }

 private:
  detail::ProviderKey key_;
};

}  // namespace ui
