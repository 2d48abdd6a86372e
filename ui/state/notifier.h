#pragma once

// A state holder with methods. The notifier's build() computes the state, first and again when a
// watched value changes or the entry is invalidated; its methods publish a whole new state with
// setState(). The notifier object itself lives as long as the entry.
//
//   class ServersNotifier : public ui::Notifier<std::vector<Server>> {
//    public:
//     std::vector<Server> build(ui::Ref& ref) override { return ref.watch(repoProvider)->getAll();
//     } ui::Task<void> add(Server server) {
//       auto list = co_await ref().read(repoProvider)->add(std::move(server));  // store first
//       setState(std::move(list));                                              // then publish
//     }
//   };
//   inline const auto serversProvider = ui::NotifierProvider<ServersNotifier>();
//   co_await ref.read(serversProvider.notifier())->add(server);

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include "ui/state/provider_base.h"
#include "ui/state/ref.h"
#include "ui/state/same_value.h"

namespace ui {

namespace detail {
template <class N>
class NotifierElement;
}

template <class T>
class Notifier {
 public:
  using State = T;
  virtual ~Notifier() = default;

  virtual T build(Ref& ref) = 0;

  // Brought up to date first. The reference holds until the next change.
  const T& state() const { return detail::unbox<T>(detail::freshState(entry())); }

 protected:
  Notifier() = default;
  // Notifies observers unless equal to the current state. Once the entry is disposed the new
  // state has nobody to go to and is dropped.
  void setState(T next) {
    if (entry_) detail::publish(*entry_, detail::box<T>(std::move(next)));
  }
  Ref& ref() const { return detail::currentRef(entry()); }

 private:
  template <class>
  friend class detail::NotifierElement;
  detail::ProviderEntry& entry() const {
    if (!entry_) throw std::logic_error("notifier used after its provider was disposed");
    return *entry_;
  }
  detail::ProviderEntry* entry_ = nullptr;
};

namespace detail {

template <class N>
class NotifierElement : public ProviderElement {
 public:
  using Recipe = std::function<std::shared_ptr<N>()>;
  using T = typename N::State;

  explicit NotifierElement(Recipe create) : create_(std::move(create)) {}
  ~NotifierElement() override {
    if (notifier_) base().entry_ = nullptr;
  }

  ErasedState build(const std::shared_ptr<Ref>& ref) override {
    if (!notifier_) {
      notifier_ = create_();
      base().entry_ = entry;
    }
    return box<T>(notifier_->build(*ref));
  }
  bool sameState(const void* a, const void* b) const override {
    return sameValue(unbox<T>(a), unbox<T>(b));
  }
  const std::shared_ptr<N>& notifier() const { return notifier_; }

 private:
  Notifier<T>& base() { return *notifier_; }

  Recipe create_;
  std::shared_ptr<N> notifier_;
};

}  // namespace detail

// `provider.notifier()`: reads as the provider's notifier object.
template <class N, class Element>
class NotifierOf {
 public:
  using Notifier = N;
  explicit NotifierOf(detail::ProviderKey key) : key_(std::move(key)) {}
  const detail::ProviderKey& key() const { return key_; }
  static std::shared_ptr<N> notifierOf(detail::ProviderElement& element) {
    return static_cast<Element&>(element).notifier();
  }

 private:
  detail::ProviderKey key_;
};

template <class N>
class NotifierProvider
    : public detail::ProviderBase<NotifierProvider<N>, detail::NotifierElement<N>> {
  using Base = detail::ProviderBase<NotifierProvider<N>, detail::NotifierElement<N>>;

 public:
  using View = detail::ValueView<typename N::State>;
  using Base::Base;
  NotifierProvider() : Base([] { return std::make_shared<N>(); }) {}

  // Members are made with N(arg).
  template <class Arg>
  static Family<NotifierProvider, Arg> family() {
    return Base::template family<Arg>([](const Arg& arg) { return std::make_shared<N>(arg); });
  }
  using Base::family;

  NotifierOf<N, detail::NotifierElement<N>> notifier() const {
    return NotifierOf<N, detail::NotifierElement<N>>(this->key());
  }
};

}  // namespace ui
