#pragma once

#include <chrono>
#include <string>

namespace app {

// "03:07" below an hour, "1:02:03" from one on.
std::string formatMediaTime(std::chrono::milliseconds duration);

}  // namespace app
