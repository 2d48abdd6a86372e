/*
 * Routes a build's requests to the container through core() and entry(), which check for the nulls
 * left by unmount(). A stale Ref therefore throws before it can touch an entry that has moved on
 * or gone.
 */
#include "ui/state/ref.h"

#include <stdexcept>
#include <utility>

#include "ui/state/container_core.h"

namespace ui {

Ref::Ref(Passkey, detail::ContainerCore& core, detail::ProviderEntry& entry)
    : core_(&core), entry_(&entry) {}

detail::ContainerCore& Ref::core() const {
  if (!core_) throw std::logic_error("Ref used after its build was replaced or disposed");
  return *core_;
}

detail::ProviderEntry& Ref::entry() const {
  if (!entry_) throw std::logic_error("Ref used after its build was replaced or disposed");
  return *entry_;
}

void Ref::invalidateSelf() { core().markDirty(entry()); }

void Ref::onDispose(std::function<void()> fn) { core().onDispose(entry(), std::move(fn)); }

}  // namespace ui
