#pragma once

// Which items the folder browser's menus offer, and what its keys do.

#include <optional>
#include <string>
#include <vector>

#include "app/features/folder_browser/folder_listing.h"
#include "ui/render/input.h"

namespace app {

class AppLocalizations;

struct FbMenuItem {
  std::string value;
  std::string label;
  friend bool operator==(const FbMenuItem&, const FbMenuItem&) = default;
};

std::vector<FbMenuItem> entryMenuItems(const AppLocalizations& t, bool inTrash,
                                       const FbEntry& entry, bool shared);
// For the single selected entry, when there is one.
std::vector<FbMenuItem> selectedActionItems(const AppLocalizations& t,
                                            const std::optional<FbEntry>& single);
// Nothing in the trash or without a served folder.
std::vector<FbMenuItem> emptyAreaItems(const AppLocalizations& t, bool inTrash, bool hasRoot);

enum class FbKeyAction { none, deleteSelected, paste, copySelected };
FbKeyAction keyAction(const ui::KeyEvent& event, bool hasSelection);

}  // namespace app
