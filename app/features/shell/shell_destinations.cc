/*
 * Holds the navigation table of the shell and the two pure functions that work on it. Both return
 * or use positions in the list from destinationsFor, so its order sets what a swipe reaches as
 * well as what is highlighted.
 */
#include "app/features/shell/shell_destinations.h"

#include <cmath>

#include "app/l10n/app_localizations.h"

namespace app {

// Neighbours in this list are neighbours for swipes. The paths are also compared as text below, so
// a renamed one must change in both places.
std::vector<ShellDestination> destinationsFor(const AppLocalizations& texts) {
  return {{"badge", true, texts.navAccount(), "/premium"},
          {"home", true, texts.navHome(), "/"},
          {"folder_shared", true, texts.fsTitle(), "/folder-browser"},
          {"cloud", true, texts.wcTitle(), "/webdav-client"},
          {"tune", false, texts.navQuickSettings(), "/quick-settings"},
          {"dns", true, texts.navMyServer(), "/my-server"},
          {"settings", true, texts.settingsTitle(), "/settings"}};
}

int selectedDestination(std::string_view location, const std::vector<ShellDestination>& all) {
  struct Prefix {
    std::string_view start;
    std::string_view belongsTo;
  };
  static constexpr Prefix kPrefixes[] = {
      {"/premium", "/premium"},
      {"/quick-settings", "/quick-settings"},
      {"/folder-browser", "/folder-browser"},
      {"/webdav-client", "/webdav-client"},
      {"/my-server", "/my-server"},
      {"/mock-location", "/mock-location"},
      {"/split-tunneling", "/settings"},
      {"/routing", "/settings"},
      {"/settings", "/settings"},
      {"/logs", "/settings"},
      {"/servers", "/settings"},
  };
  // Home cannot be a prefix entry, since every location starts with "/"; it is the default
  // instead.
  std::string_view path = "/";
  for (const auto& prefix : kPrefixes) {
    // The first match wins, and subpages match too: "/servers/add" begins with "/servers" and
    // selects settings.
    if (location.starts_with(prefix.start)) {
      path = prefix.belongsTo;
      break;
    }
  }
  auto indexOf = [&](std::string_view wanted) -> std::optional<int> {
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].path == wanted) return static_cast<int>(i);
    }
    return std::nullopt;
  };
  // A path without a destination falls back to home, and a list without home to index 0.
  return indexOf(path).value_or(indexOf("/").value_or(0));
}

std::optional<std::string> swipeTarget(int selected, std::optional<double> velocity,
                                       const std::vector<ShellDestination>& all) {
  // Exactly 250 still counts as a swipe.
  if (!velocity || std::abs(*velocity) < kSwipeMinSpeed) return std::nullopt;
  // Moving right goes back: from index 2, a velocity of 250 leads to 1 and -250 to 3.
  int target = *velocity >= 0 ? selected - 1 : selected + 1;
  if (target < 0 || target >= static_cast<int>(all.size()) || target == selected) {
    return std::nullopt;
  }
  if (all[target].path == "/premium") return std::nullopt;
  return all[target].path;
}

}  // namespace app
