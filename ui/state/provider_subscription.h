#pragma once

// A listener registered with a container. Dropping or cancelling it ends the listening; an
// auto-dispose entry left without observers is then disposed.

#include <memory>

namespace ui {

namespace detail {
struct ProviderEntry;
struct ProviderListener;
}  // namespace detail

class ProviderSubscription {
 public:
  ProviderSubscription();
  ProviderSubscription(std::weak_ptr<detail::ProviderEntry> entry,
                       std::shared_ptr<detail::ProviderListener> listener);
  ProviderSubscription(ProviderSubscription&& other) noexcept;
  ProviderSubscription& operator=(ProviderSubscription&& other) noexcept;
  ~ProviderSubscription();

  void cancel();

 private:
  std::weak_ptr<detail::ProviderEntry> entry_;
  std::shared_ptr<detail::ProviderListener> listener_;
};

}  // namespace ui
