#pragma once

// What the home screen hands to the operations it runs: the app's container, and whether the
// screen is still there, so that work it started stops quietly once the screen is gone.

#include <functional>

#include "ui/state/provider_container.h"

namespace app {

struct HomeOpsContext {
  ui::ProviderContainer& container;
  std::function<bool()> mounted = [] { return true; };
};

}  // namespace app
