#pragma once

// An asynchronous state holder with methods: build() computes the value as a task, as a future
// provider does; methods publish with setState(), for instance the value a save returned.
//
//   class AccountNotifier : public ui::AsyncNotifier<std::optional<Account>> {
//    public:
//     explicit AccountNotifier(std::string slotId);
//     ui::Task<std::optional<Account>> build(ui::Ref& ref) override;
//   };
//   inline const auto accountProvider =
//       ui::AsyncNotifierProvider<AccountNotifier>::family<std::string>();

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include "ui/state/async_element.h"
#include "ui/state/notifier.h"
#include "ui/state/provider_base.h"

namespace ui {

namespace detail {
template <class N>
class AsyncNotifierElement;
}

template <class T>
class AsyncNotifier {
 public:
  using Value = T;
  virtual ~AsyncNotifier() = default;

  virtual Task<T> build(Ref& ref) = 0;

  // Brought up to date first. The reference holds until the next change.
  const AsyncValue<T>& state() const { return element().freshAsyncState().value; }
  Future<T> future() const { return element().freshAsyncState().future; }

 protected:
  AsyncNotifier() = default;
  // Loading keeps the value before; a value or an error also completes a pending future. Dropped
  // once the entry is disposed.
  void setState(AsyncValue<T> next) {
    if (element_) element_->set(std::move(next));
  }
  Ref& ref() const { return detail::currentRef(*element().entry); }

 private:
  template <class>
  friend class detail::AsyncNotifierElement;
  detail::AsyncElement<T>& element() const {
    if (!element_) throw std::logic_error("notifier used after its provider was disposed");
    return *element_;
  }
  detail::AsyncElement<T>* element_ = nullptr;
};

namespace detail {

template <class N>
class AsyncNotifierElement final : public AsyncElement<typename N::Value> {
 public:
  using Recipe = std::function<std::shared_ptr<N>()>;
  using T = typename N::Value;

  explicit AsyncNotifierElement(Recipe create) : create_(std::move(create)) {}
  ~AsyncNotifierElement() override {
    if (notifier_) base().element_ = nullptr;
  }

  ErasedState build(const std::shared_ptr<Ref>& ref) override {
    if (!notifier_) {
      notifier_ = create_();
      base().element_ = this;
    }
    ErasedState state = this->loading();
    this->run([notifier = notifier_](Ref& r) { return notifier->build(r); }, ref);
    return state;
  }
  const std::shared_ptr<N>& notifier() const { return notifier_; }

 private:
  AsyncNotifier<T>& base() { return *notifier_; }

  Recipe create_;
  std::shared_ptr<N> notifier_;
};

}  // namespace detail

template <class N>
class AsyncNotifierProvider
    : public detail::ProviderBase<AsyncNotifierProvider<N>, detail::AsyncNotifierElement<N>> {
  using Base = detail::ProviderBase<AsyncNotifierProvider<N>, detail::AsyncNotifierElement<N>>;

 public:
  using View = detail::AsyncView<typename N::Value>;
  using Base::Base;
  AsyncNotifierProvider() : Base([] { return std::make_shared<N>(); }) {}

  // Members are made with N(arg).
  template <class Arg>
  static Family<AsyncNotifierProvider, Arg> family() {
    return Base::template family<Arg>([](const Arg& arg) { return std::make_shared<N>(arg); });
  }
  using Base::family;

  NotifierOf<N, detail::AsyncNotifierElement<N>> notifier() const {
    return NotifierOf<N, detail::AsyncNotifierElement<N>>(this->key());
  }
  FutureOf<typename N::Value> future() const { return FutureOf<typename N::Value>(this->key()); }
};

}  // namespace ui
