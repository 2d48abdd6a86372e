/*
 * Creates the core on the current loop, and defines the destructor where ContainerCore is a
 * complete type, as its unique_ptr needs.
 */
#include "ui/state/provider_container.h"

#include "ui/loop/loop.h"
#include "ui/state/container_core.h"

namespace ui {

ProviderContainer::ProviderContainer(const std::vector<Override>& overrides)
    : core_(std::make_unique<detail::ContainerCore>(Loop::current(), overrides)) {}

ProviderContainer::~ProviderContainer() = default;

}  // namespace ui
