/*
 * Builds settable state on top of the notifier classes: the initial function supplies the
 * controller's build(), and setState() publishes replacements. Reading or watching the provider
 * gives the plain value, while reading notifier() gives the controller behind it.
 */
#pragma once

// Settable state: an initial value that whoever holds the controller may replace.
//
//   inline const auto bootVpnBusyProvider = ui::StateProvider<bool>([](ui::Ref&) { return false;
//   }); ref.read(bootVpnBusyProvider.notifier())->setState(true);

#include <functional>
#include <memory>
#include <utility>

#include "ui/state/notifier.h"

namespace ui {

// The using-declaration makes setState() public here, so code outside the controller can call it.
template <class T>
class StateController final : public Notifier<T> {
 public:
  explicit StateController(std::function<T(Ref&)> initial) : initial_(std::move(initial)) {}
  T build(Ref& ref) override { return initial_(ref); }
  using Notifier<T>::setState;

 private:
  std::function<T(Ref&)> initial_;
};

namespace detail {

template <class T>
class StateElement final : public NotifierElement<StateController<T>> {
 public:
  using Recipe = std::function<T(Ref&)>;
  explicit StateElement(Recipe initial)
      : NotifierElement<StateController<T>>([initial = std::move(initial)] {
          // The recipe is copied, not moved, so the factory stays usable if it is called again.
          return std::make_shared<StateController<T>>(initial);
        }) {}
};

}  // namespace detail

template <class T>
class StateProvider : public detail::ProviderBase<StateProvider<T>, detail::StateElement<T>> {
 public:
  using View = detail::ValueView<T>;
  using detail::ProviderBase<StateProvider<T>, detail::StateElement<T>>::ProviderBase;

  // Carries the provider's own key, so the controller obtained this way belongs to the same entry
  // whose value is being watched.
  NotifierOf<StateController<T>, detail::StateElement<T>> notifier() const {
    return NotifierOf<StateController<T>, detail::StateElement<T>>(this->key());
  }
};

}  // namespace ui
