#pragma once

// An asynchronous value: an AsyncValue that goes loading, then holds the value or the error of the
// computation. Invalidating it (or a change of a value it watches) computes it again, keeping the
// value before while loading.
//
//   inline const auto systemMessageProvider = ui::FutureProvider<SystemMessage>::autoDispose(
//       [](ui::Ref& ref) -> ui::Task<SystemMessage> { co_return co_await fetch(ref); });
//   ui::AsyncValue<SystemMessage> shown = ref.watch(systemMessageProvider);
//   SystemMessage message = co_await ref.read(systemMessageProvider.future());

#include <functional>
#include <memory>
#include <utility>

#include "ui/state/async_element.h"
#include "ui/state/provider_base.h"

namespace ui {

namespace detail {

template <class T>
class FutureElement final : public AsyncElement<T> {
 public:
  using Recipe = std::function<Task<T>(Ref&)>;
  explicit FutureElement(Recipe compute) : compute_(std::move(compute)) {}

  ErasedState build(const std::shared_ptr<Ref>& ref) override {
    ErasedState state = this->loading();
    this->run(compute_, ref);
    return state;
  }

 private:
  Recipe compute_;
};

}  // namespace detail

template <class T>
class FutureProvider : public detail::ProviderBase<FutureProvider<T>, detail::FutureElement<T>> {
 public:
  using View = detail::AsyncView<T>;
  using detail::ProviderBase<FutureProvider<T>, detail::FutureElement<T>>::ProviderBase;

  FutureOf<T> future() const { return FutureOf<T>(this->key()); }
};

}  // namespace ui
