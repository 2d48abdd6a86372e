/*
 * Decides which menu items are offered and which action a key press means, from the arguments
 * alone; carrying the action out is left to the caller. An item pairs a fixed value, which
 * identifies the choice, with a label in the user's language.
 */
#include "app/features/folder_browser/folder_menus.h"

#include "app/l10n/app_localizations.h"

namespace app {

// `shared` matters only for a folder outside the trash. There "share" keeps its value while its
// label turns into link settings, and "unshare" follows it.
std::vector<FbMenuItem> entryMenuItems(const AppLocalizations& t, bool inTrash,
                                       const FbEntry& entry, bool shared) {
  if (inTrash) {
    return {
        {"restore", t.fbRestore()}, {"size", t.fbShowSize()}, {"delforever", t.fbDeleteForever()}};
  }
  std::vector<FbMenuItem> items{{"sysopen", t.fbOpenInSystem()}};
  if (entry.isFolder()) {
    items.push_back({"share", shared ? t.fsLinkSettings() : t.fsLinkShareFolder()});
    if (shared) items.push_back({"unshare", t.fsLinkStopSharing()});
  }
  items.insert(items.end(), {{"size", t.fbShowSize()},
                             {"copy", t.fbCopy()},
                             {"move", t.fbMoveTo()},
                             {"rename", t.fbRename()},
                             {"delete", t.fbDelete()}});
  return items;
}

// The values differ from entryMenuItems: here the folder link is "link", and "share" is a separate
// item offered for any selection. A handler for one menu cannot be reused for the other unchanged.
std::vector<FbMenuItem> selectedActionItems(const AppLocalizations& t,
                                            const std::optional<FbEntry>& single) {
  std::vector<FbMenuItem> items{{"copy", t.fbCopy()}, {"move", t.fbMoveTo()}};
  if (single) items.push_back({"rename", t.fbRename()});
  if (single && single->isFolder()) items.push_back({"link", t.fsLinkShareFolder()});
  items.insert(items.end(), {{"share", t.fbShare()}, {"delete", t.fbDelete()}});
  return items;
}

std::vector<FbMenuItem> emptyAreaItems(const AppLocalizations& t, bool inTrash, bool hasRoot) {
  if (inTrash || !hasRoot) return {};
  return {{"paste", t.fbPaste()}, {"newfolder", t.fbNewFolder()}};
}

// Only the press itself counts, not the release. Paste works without a selection; delete and copy
// yield none without one.
FbKeyAction keyAction(const ui::KeyEvent& event, bool hasSelection) {
  if (event.kind != ui::KeyEventKind::down) return FbKeyAction::none;
  const bool command = event.control() || event.meta();
  if ((event.key == ui::LogicalKey::del || event.key == ui::LogicalKey::f8) && hasSelection) {
    return FbKeyAction::deleteSelected;
  }
  if (command && event.key == ui::LogicalKey::keyV) return FbKeyAction::paste;
  if (command && event.key == ui::LogicalKey::keyC && hasSelection) {
    return FbKeyAction::copySelected;
  }
  return FbKeyAction::none;
}

}  // namespace app
