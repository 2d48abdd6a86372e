#pragma once

// The core's one entry point, and what the program hands it.

#include "ui/app/core_host.h"

namespace app {

// The version the program reports to the core's update check and about box.
inline constexpr int kVersionCode = 2673;
inline constexpr const char* kVersionName = "2.2.77";

using ui::CoreHost;

// The program calls it once, on the core's thread, before the loop runs; the core starts its
// work and returns.
void coreMain(const CoreHost& host);

}  // namespace app
