#pragma once

namespace app {

// The version the program reports to the core's update check and about box.
inline constexpr int kVersionCode = 2673;
inline constexpr const char* kVersionName = "2.2.77";

}  // namespace app
