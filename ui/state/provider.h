#pragma once

// A kept value: computed on first read, computed again when a value it watches changes or it is
// invalidated.
//
//   inline const auto serverRepositoryProvider = ui::Provider<std::shared_ptr<ServerRepository>>(
//       [](ui::Ref& ref) { return std::make_shared<ServerRepository>(ref.watch(storeProvider)); });

#include <functional>
#include <utility>

#include "ui/state/provider_base.h"
#include "ui/state/ref.h"
#include "ui/state/same_value.h"

namespace ui {

namespace detail {

template <class T>
class ValueElement final : public ProviderElement {
 public:
  using Recipe = std::function<T(Ref&)>;
  explicit ValueElement(Recipe compute) : compute_(std::move(compute)) {}

  ErasedState build(const std::shared_ptr<Ref>& ref) override { return box<T>(compute_(*ref)); }
  bool sameState(const void* a, const void* b) const override {
    return sameValue(unbox<T>(a), unbox<T>(b));
  }

 private:
  Recipe compute_;
};

}  // namespace detail

template <class T>
class Provider : public detail::ProviderBase<Provider<T>, detail::ValueElement<T>> {
 public:
  using View = detail::ValueView<T>;
  using detail::ProviderBase<Provider<T>, detail::ValueElement<T>>::ProviderBase;

  Override overrideWithValue(T value) const {
    return this->overrideWith([value = std::move(value)](Ref&) { return value; });
  }
};

}  // namespace ui
