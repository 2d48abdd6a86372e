#pragma once

// A stream value: an AsyncValue that stays loading until the stream's first event and then
// follows its events and errors. Invalidating it cancels the subscription and listens afresh;
// `future()` then completes with the first event of the new subscription.
//
//   inline const auto vpnStatusProvider = ui::StreamProvider<VpnState>(
//       [](ui::Ref& ref) { return ref.watch(vpnChannelProvider)->statusStream(); });

#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "ui/loop/stream.h"
#include "ui/state/async_element.h"
#include "ui/state/provider_base.h"

namespace ui {

namespace detail {

template <class T>
class StreamElement final : public AsyncElement<T> {
 public:
  using Recipe = std::function<Stream<T>(Ref&)>;
  explicit StreamElement(Recipe open) : open_(std::move(open)) {}

  ErasedState build(const std::shared_ptr<Ref>& ref) override {
    ErasedState state = this->loading();
    try {
      subscription_ = open_(*ref).listen(
          [this, ref](const T& value) { this->deliver(ref, AsyncValue<T>::data(value)); },
          [this, ref](std::exception_ptr error) {
            this->deliver(ref, AsyncValue<T>::error(error));
          });
      ref->onDispose([this] { subscription_.cancel(); });
    } catch (...) {
      this->deliver(ref, AsyncValue<T>::error(std::current_exception()));
    }
    return state;
  }

 private:
  Recipe open_;
  Subscription subscription_;
};

}  // namespace detail

template <class T>
class StreamProvider : public detail::ProviderBase<StreamProvider<T>, detail::StreamElement<T>> {
 public:
  using View = detail::AsyncView<T>;
  using detail::ProviderBase<StreamProvider<T>, detail::StreamElement<T>>::ProviderBase;

  FutureOf<T> future() const { return FutureOf<T>(this->key()); }
};

}  // namespace ui
