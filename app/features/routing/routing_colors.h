#pragma once

// Colours that carry meaning wherever servers and routing choices are shown.

#include "ui/widgets/style.h"

namespace app {

// Russian servers and the Russian routing choices.
inline constexpr ui::Color kRussianBlue{0xFF4F8DF7};
// A personal WireGuard hub, which automatic choice leaves out.
inline constexpr ui::Color kPersonalHubAmber{0xFFFFA000};
inline constexpr ui::Color kDeadServerGrey{0xFF9E9E9E};
inline constexpr ui::Color kNoInternetRed{0xFFF44336};

}  // namespace app
