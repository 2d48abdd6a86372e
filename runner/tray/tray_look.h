#pragma once

// What each of a slot's two icons shows: colour, badge, tooltip and whether it is on the panel.

#include <string>

struct TraySlot;

struct TrayColor {
  double r = 0, g = 0, b = 0;
  friend bool operator==(const TrayColor&, const TrayColor&) = default;
};

struct TrayIconLook {
  TrayColor color;
  int badge = 0;  // 0: none
  std::string tooltip;
  bool visible = true;
};

inline constexpr TrayColor kTrayGreen{0.086, 0.78, 0.52};
inline constexpr TrayColor kTrayOrange{0.95, 0.6, 0.15};
inline constexpr TrayColor kTrayRed{0.9, 0.25, 0.25};
inline constexpr TrayColor kTrayGrey{0.55, 0.58, 0.56};
inline constexpr TrayColor kTraySyncDark{0.31, 0.55, 0.97};
inline constexpr TrayColor kTraySyncLight{0.55, 0.72, 0.99};

// The account count for badges and visibility: a count below 1 means one per slot.
int trayAccountCount();
TrayIconLook vpnIconLook(const TraySlot& slot);
TrayIconLook folderIconLook(const TraySlot& slot);
