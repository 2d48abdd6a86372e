#pragma once

// The seven main destinations of the shell, which of them a location belongs to, and where a
// swipe leads.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class AppLocalizations;

struct ShellDestination {
  std::string icon;
  bool outlined = true;
  std::string label;
  std::string path;
};

std::vector<ShellDestination> destinationsFor(const AppLocalizations& texts);

// The index of the destination whose screen the location shows.
int selectedDestination(std::string_view location, const std::vector<ShellDestination>& all);

// Swipes slower than this do nothing.
inline constexpr double kSwipeMinSpeed = 250;

// The destination a horizontal swipe with `velocity` leads to from `selected`; none when it
// leads nowhere. The account destination is never reached by swiping.
std::optional<std::string> swipeTarget(int selected, std::optional<double> velocity,
                                       const std::vector<ShellDestination>& all);

}  // namespace app
