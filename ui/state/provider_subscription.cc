/*
 * Ties a listener's registration to one movable handle, with destruction, move assignment and
 * cancel() sharing one removal path. The entry is held only weakly, so a handle may outlive it and
 * then has nothing to remove.
 */
#include "ui/state/provider_subscription.h"

#include <utility>

#include "ui/state/container_core.h"

namespace ui {

ProviderSubscription::ProviderSubscription() = default;

ProviderSubscription::ProviderSubscription(std::weak_ptr<detail::ProviderEntry> entry,
                                           std::shared_ptr<detail::ProviderListener> listener)
    : entry_(std::move(entry)), listener_(std::move(listener)) {}

ProviderSubscription::ProviderSubscription(ProviderSubscription&& other) noexcept = default;

ProviderSubscription& ProviderSubscription::operator=(ProviderSubscription&& other) noexcept {
  if (this != &other) {
    cancel();
    entry_ = std::move(other.entry_);
    listener_ = std::move(other.listener_);
  }
  return *this;
}

ProviderSubscription::~ProviderSubscription() { cancel(); }

void ProviderSubscription::cancel() {
  // Both members are emptied before removeListener() runs, so a repeated or nested cancel() finds
  // a null listener and does nothing.
  auto listener = std::exchange(listener_, nullptr);
  auto entry = entry_.lock();
  entry_.reset();
  if (listener && entry) entry->core->removeListener(*entry, *listener);
}

}  // namespace ui
