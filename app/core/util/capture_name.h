#pragma once

// The one naming rule of the app's captures: the local date and time they were made, to the
// second, as 2025-03-07_09-05-02.png.

#include <chrono>
#include <functional>
#include <string>

namespace app {

using CaptureClock = std::function<std::chrono::system_clock::time_point()>;

std::string captureFileName(const std::string& ext = "jpg",
                            const CaptureClock& clock = std::chrono::system_clock::now);

}  // namespace app
