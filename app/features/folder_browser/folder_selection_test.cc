/*
 * Checks the folder browser's selection, menus and shortcuts without building a screen. The
 * selection tests drive an FbSelection with points on four fixed rows: the long-press calls get
 * the path that hitAt finds under the point, while the band calls get the rows and pathOf and work
 * out the crossed entries themselves. Steps within a test share one FbSelection, so each
 * expectation rests on the gestures before it. The menu tests compare item values in order and run
 * key events from a table.
 */
#include "app/features/folder_browser/folder_selection.h"

#include <gtest/gtest.h>

#include "app/features/folder_browser/folder_menus.h"
#include "app/l10n/lookup_app_localizations.h"

namespace app {
namespace {

// Four rows 100 px high from y = 0, and empty space below them.
const EntryRects kRows = {{0, {0, 0, 300, 100}},
                          {1, {0, 100, 300, 100}},
                          {2, {0, 200, 300, 100}},
                          {3, {0, 300, 300, 100}}};

// Index 2 gives "/r/2"; an index outside 0 to 3 has no path.
std::optional<std::string> pathOf(int index) {
  if (index < 0 || index > 3) return std::nullopt;
  return "/r/" + std::to_string(index);
}

std::optional<std::string> hitAt(ui::Offset point) {
  auto index = hitTestIndex(kRows, point);
  return index ? pathOf(*index) : std::nullopt;
}

// A row owns its top and left edges but not its bottom and right ones: y = 100 already belongs to
// row 1, and x = 300 belongs to no row.
TEST(FolderBrowserSelection, HitTestsBuiltRowsWithTheirEdges) {
  EXPECT_EQ(hitTestIndex(kRows, {0, 0}), 0);
  EXPECT_EQ(hitTestIndex(kRows, {299.9, 99.9}), 0);
  EXPECT_EQ(hitTestIndex(kRows, {10, 100}), 1);
  EXPECT_EQ(hitTestIndex(kRows, {300, 50}), std::nullopt);
  EXPECT_EQ(hitTestIndex(kRows, {10, 450}), std::nullopt);
}

TEST(FolderBrowserSelection, BandSelectsExactlyWhatItCrosses) {
  FbSelection s;
  EXPECT_FALSE(s.bandStart({10, 50}, kRows));  // on an entry: no band
  EXPECT_FALSE(s.selectMode());
  // The point lies right of the rows, which end at x = 300, and below the last one, so a band may
  // begin. The mode turns on before anything is selected.
  ASSERT_TRUE(s.bandStart({310, 450}, kRows));
  EXPECT_TRUE(s.selectMode());
  // The band now spans x 250 to 310 and y 150 to 450. Row 0 ends at y = 100 and stays out; row 1
  // is crossed in its lower half.
  s.bandUpdate({250, 150}, kRows, pathOf);
  EXPECT_EQ(s.paths(), (std::vector<std::string>{"/r/1", "/r/2", "/r/3"}));
  s.bandUpdate({250, 301}, kRows, pathOf);  // shrinking drops what it left
  EXPECT_EQ(s.paths(), (std::vector<std::string>{"/r/3"}));
  s.bandUpdate({250, 400}, kRows, pathOf);  // touching an edge is not crossing
  EXPECT_TRUE(s.empty());
  // Ending a band that selects nothing leaves select mode as well.
  s.bandEnd();
  EXPECT_FALSE(s.selectMode());
  EXPECT_FALSE(s.band());

  // A second band replaces the first one's selection.
  s.bandStart({310, 0}, kRows);
  s.bandUpdate({100, 50}, kRows, pathOf);
  s.bandEnd();
  s.bandStart({310, 450}, kRows);
  s.bandUpdate({100, 350}, kRows, pathOf);
  EXPECT_EQ(s.paths(), (std::vector<std::string>{"/r/3"}));
  // The rectangle is normalized although the drag went up and left: (310, 450) to (100, 350) gives
  // the corner (100, 350), width 210 and height 100.
  EXPECT_EQ(*s.band(), (ui::Rect{100, 350, 210, 100}));
}

TEST(FolderBrowserSelection, LongPressPaintsAndOpensTheMenuOnASelectedEntry) {
  FbSelection s;
  s.longPressStart({10, 450}, hitAt({10, 450}));  // empty space: nothing
  EXPECT_FALSE(s.selectMode());
  // Row 0 is not selected yet, so this press paints: the moves add rows 1 to 3, and the end
  // returns false because no menu is due.
  s.longPressStart({10, 50}, hitAt({10, 50}));
  EXPECT_TRUE(s.selectMode());
  for (double y : {60.0, 150.0, 250.0, 350.0}) s.longPressMove({10, y}, hitAt({10, y}));
  EXPECT_FALSE(s.longPressEnd());
  EXPECT_EQ(s.size(), 4u);

  // On a selected entry, released within 24 px: the menu, nothing changed.
  s.longPressStart({10, 150}, hitAt({10, 150}));
  s.longPressMove({10, 170}, hitAt({10, 170}));
  EXPECT_TRUE(s.longPressEnd());
  EXPECT_EQ(s.size(), 4u);

  // Dragged 24 px or more: unpaints what it passes, and an empty selection ends the mode.
  s.longPressStart({10, 150}, hitAt({10, 150}));
  // Exactly 24 px (174 - 150) already counts as a drag. The pressed entry was selected, so the
  // drag removes row 1 and then row 2.
  s.longPressMove({10, 174}, hitAt({10, 174}));
  s.longPressMove({10, 250}, hitAt({10, 250}));
  EXPECT_FALSE(s.longPressEnd());
  EXPECT_EQ(s.paths(), (std::vector<std::string>{"/r/0", "/r/3"}));
  s.toggle("/r/0");
  s.toggle("/r/3");
  EXPECT_FALSE(s.selectMode());
}

TEST(FolderBrowserSelection, SilentReloadKeepsListedPathsAndTheMode) {
  FbSelection s;
  s.longPressStart({10, 50}, hitAt({10, 50}));
  s.longPressEnd();
  // The selected "/r/0" is not in the new list and drops out. Unlike toggling the last entry off,
  // this keeps the mode on.
  s.retain({"/r/9"});
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(s.selectMode());
  s.clear();
  EXPECT_FALSE(s.selectMode());
}

std::vector<std::string> values(const std::vector<FbMenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.value);
  return out;
}

TEST(FolderBrowserMenus, ItemsPerCase) {
  auto owned = lookupAppLocalizations(ui::Locale{"en"});
  const auto& t = *owned;
  const FbEntry folder{"/r/d", FbEntry::Kind::folder}, file{"/r/f.txt", FbEntry::Kind::file};
  using V = std::vector<std::string>;
  // "link" needs a single folder and "rename" a single entry; with nullopt both drop out.
  EXPECT_EQ(values(selectedActionItems(t, folder)),
            (V{"copy", "move", "rename", "link", "share", "delete"}));
  EXPECT_EQ(values(selectedActionItems(t, file)), (V{"copy", "move", "rename", "share", "delete"}));
  EXPECT_EQ(values(selectedActionItems(t, std::nullopt)), (V{"copy", "move", "share", "delete"}));
  // With the first flag set, the folder's last flag adds no share items.
  EXPECT_EQ(values(entryMenuItems(t, true, folder, true)), (V{"restore", "size", "delforever"}));
  EXPECT_EQ(values(entryMenuItems(t, false, file, false)),
            (V{"sysopen", "size", "copy", "move", "rename", "delete"}));
  auto shared = entryMenuItems(t, false, folder, true);
  EXPECT_EQ(values(shared),
            (V{"sysopen", "share", "unshare", "size", "copy", "move", "rename", "delete"}));
  // The share item stays at index 1 for a folder either way; only its label tells whether a link
  // exists.
  EXPECT_EQ(shared[1].label, "Link settings");
  EXPECT_EQ(entryMenuItems(t, false, folder, false)[1].label, "Share folder via link");
  EXPECT_EQ(values(emptyAreaItems(t, false, true)), (V{"paste", "newfolder"}));
  // Either flag can empty this menu: the first when true, the second when false.
  EXPECT_TRUE(emptyAreaItems(t, true, true).empty());
  EXPECT_TRUE(emptyAreaItems(t, false, false).empty());
}

TEST(FolderBrowserMenus, Keys) {
  using K = ui::LogicalKey;
  namespace m = ui::modifier;
  // Paste ignores the selection, while delete and copy need one. The repeat and key-up rows expect
  // no action.
  struct Case {
    K key;
    std::uint8_t modifiers;
    ui::KeyEventKind kind;
    bool selection;
    FbKeyAction action;
  } cases[] = {
      {K::del, 0, ui::KeyEventKind::down, true, FbKeyAction::deleteSelected},
      {K::f8, m::shift, ui::KeyEventKind::down, true, FbKeyAction::deleteSelected},
      {K::del, 0, ui::KeyEventKind::down, false, FbKeyAction::none},
      {K::del, 0, ui::KeyEventKind::repeat, true, FbKeyAction::none},
      {K::keyV, m::control, ui::KeyEventKind::down, false, FbKeyAction::paste},
      {K::keyV, m::meta, ui::KeyEventKind::down, true, FbKeyAction::paste},
      {K::keyV, 0, ui::KeyEventKind::down, true, FbKeyAction::none},
      {K::keyC, m::control, ui::KeyEventKind::down, true, FbKeyAction::copySelected},
      {K::keyC, m::control, ui::KeyEventKind::down, false, FbKeyAction::none},
      {K::keyC, m::control, ui::KeyEventKind::up, true, FbKeyAction::none},
  };
  for (const auto& c : cases) {
    ui::KeyEvent event{.kind = c.kind, .key = c.key, .modifiers = c.modifiers};
    // The casts print numbers, as a std::uint8_t would be streamed as a character.
    EXPECT_EQ(keyAction(event, c.selection), c.action) << int(c.key) << " " << int(c.modifiers);
  }
}

}  // namespace
}  // namespace app
