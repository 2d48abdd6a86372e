// The folder browser's title bars, keys, gestures and menus.

#include "app/features/fileserver/active_file_server.h"
#include "app/features/fileserver/folder_share_sheet.h"
#include "app/features/folder_browser/folder_browser_state.h"
#include "app/features/folder_browser/folder_menus.h"
#include "app/features/premium/account_menu_button.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/floating_button_providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/overlay/dialogs.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

// Wraps the icon button in a box of at least 40 by 40, so the press area stays larger than the
// 21-sized icon. An empty onPressed is handed to the button as it is, which is how enabledIf in
// normalAppBar takes an action away. Without a color the icon is given none of its own.
ui::WidgetPtr barIcon(std::string icon, std::string tooltip, std::function<void()> onPressed,
                      std::string key, std::optional<ui::Color> color = {}) {
  return ui::Padding(
      ui::EdgeInsets::symmetric(6, 0),
      ui::ConstrainedBox(
          {.minWidth = 40, .minHeight = 40},
          ui::IconButton({.onPressed = std::move(onPressed),
                          .icon = ui::Icon({.name = std::move(icon), .size = 21, .color = color}),
                          .tooltip = std::move(tooltip),
                          .key = ui::Key(std::move(key))})));
}

// Keeps the order of the given list. The value is the string that the selection handlers compare
// against, such as "rename", so only the label may be translated.
std::vector<ui::MenuItem<std::string>> menuItems(const std::vector<FbMenuItem>& items) {
  std::vector<ui::MenuItem<std::string>> out;
  for (const auto& item : items) out.push_back({item.value, item.label});
  return out;
}

}  // namespace

// Builds the bar from grid_, rootPath_ and currentPath_, so a change to any of them shows only
// after a rebuild. Actions that touch files go through run(), which supplies the SafeContext their
// tasks take.
ui::WidgetPtr FolderBrowserState::normalAppBar(ui::BuildContext& context,
                                               const AppLocalizations& t) {
  const bool hasRoot = !rootPath_.empty();
  // Swaps the callback for an empty function while rootPath_ is empty, so the folder actions have
  // nothing to run before a root is set. The view toggle does not use it because it needs no
  // folder.
  auto enabledIf = [hasRoot](std::function<void()> fn) {
    return hasRoot ? std::move(fn) : std::function<void()>();
  };
  ui::Widgets actions;
  // Icon and tooltip describe the view that a press leads to, not the present one: with grid_ true
  // the button shows the list icon.
  actions.push_back(barIcon(
      grid_ ? "view_list" : "grid_view", grid_ ? t.fbViewList() : t.fbViewGrid(),
      [this] { toggleView(); }, "fb-view"));
  actions.push_back(barIcon("create_new_folder", t.fbNewFolder(), enabledIf([this] {
                              run([this](ui::SafeContext c) { return newFolder(c); });
                            }),
                            "fb-new-folder"));
  actions.push_back(barIcon("desktop_windows", t.fbCreateDesktopShortcut(), enabledIf([this] {
                              run([this](ui::SafeContext c) { return createDesktopShortcut(c); });
                            }),
                            "fb-desktop"));
  actions.push_back(ui::TextButton(
      {.onPressed =
           enabledIf([this] { run([this](ui::SafeContext c) { return openCurrentDirInOs(c); }); }),
       .child = ui::Text(t.fbOpenFolder()),
       .icon = ui::Icon({.name = "folder_open", .size = 20}),
       .key = ui::Key("fb-open-folder")}));
  actions.push_back(
      barIcon("link", t.fsLinkShareFolder(), enabledIf([this] {
                // currentPath_ is copied when the button is pressed, so the sheet receives the
                // folder open at that moment even if the user moves on.
                run([path = currentPath_](ui::SafeContext c) { return openShareSheet(c, path); });
              }),
              "fb-share-folder"));
  // On Wayland the floating button toggle is left out altogether. Elsewhere its state is watched
  // while building, because the icon colour depends on it, while the press handler reads the
  // notifier only when it runs.
  if (!runsOnWayland()) {
    const bool on = ref().watch(remoteFloatingButtonProvider);
    actions.push_back(barIcon(
        "chat_bubble", t.fsFloatingButtonTooltip(),
        [this] { ui::spawn(ref().read(remoteFloatingButtonProvider.notifier())->toggle()); },
        "fb-floating",
        on ? std::optional(ui::Theme::of(context).colorScheme.primary) : std::nullopt));
  }
  actions.push_back(AccountMenuButton());
  // An empty name stands for the root, and the title then falls back to the general one. Below the
  // root the bar also gets the button that goes up.
  const std::string folder = atRoot() ? std::string() : fbName(currentPath_);
  return ui::AppBar(
      {.leading = atRoot() ? nullptr
                           : ui::IconButton({.onPressed = [this] { goUp(); },
                                             .icon = ui::Icon({.name = "arrow_back"}),
                                             .key = ui::Key("fb-up")}),
       .title = ui::Text(folder.empty() ? t.fsTitle() : folder, {.maxLines = 1, .ellipsis = true}),
       .actions = std::move(actions)});
}

// Shows the number of selected entries as the title. In the trash there are just two actions,
// restore and delete forever; elsewhere the actions sit in one menu whose items depend on whether
// exactly one entry is selected.
ui::WidgetPtr FolderBrowserState::selectionAppBar(ui::BuildContext&, const AppLocalizations& t) {
  ui::Widgets actions;
  if (inTrash()) {
    actions.push_back(barIcon(
        "restore_from_trash", t.fbRestore(),
        [this] { run([this](ui::SafeContext c) { return restoreSelected(c); }); },
        "fb-restore-selected"));
    actions.push_back(barIcon(
        "delete_forever", t.fbDeleteForever(),
        [this] { run([this](ui::SafeContext c) { return deleteForeverSelected(c); }); },
        "fb-delete-forever-selected"));
  } else {
    // The single entry and the items made from it are copied into the menu's callbacks. The
    // handler therefore acts on the same entry that the item list was built for.
    const auto single = singleSelectedEntry();
    const auto items = menuItems(selectedActionItems(t, single));
    actions.push_back(ui::Padding(
        ui::EdgeInsets::symmetric(12, 0),
        ui::SizedBox(
            112, {},
            ui::PopupMenuButton<std::string>(
                {.itemBuilder = [items] { return items; },
                 .onSelected =
                     [this, single](const std::string& value) { onSelectedAction(value, single); },
                 .icon = ui::Row(ui::FlexArgs{
                     .children = {ui::Icon({.name = "more_vert"}), ui::SizedBox(4, {}),
                                  ui::Flexible(ui::Text(t.serversActions(),
                                                        {.maxLines = 1, .ellipsis = true}))},
                     .mainAxisSize = ui::MainAxisSize::min}),
                 .tooltip = t.serversActions(),
                 .key = ui::Key("fb-actions")}))));
  }
  return ui::AppBar({.leading = ui::IconButton({.onPressed = [this] { clearSelection(); },
                                                .icon = ui::Icon({.name = "close"}),
                                                .key = ui::Key("fb-clear-selection")}),
                     .title = ui::Text(std::to_string(selection_.size())),
                     .actions = std::move(actions)});
}

// The item list is built when the menu opens, so the trash and sharing state are looked up then
// and not when the tile was drawn. The entry is captured by value because the callbacks can
// outlive the caller's reference. The path in the key tells the menus of different entries apart.
ui::WidgetPtr FolderBrowserState::entryMenu(const FbEntry& entry, bool dense) {
  return ui::PopupMenuButton<std::string>(
      {.itemBuilder =
           [this, entry] {
             const auto& t = ui::Localizations::textsOf<AppLocalizations>(context());
             return menuItems(entryMenuItems(t, inTrash(), entry, isShared(entry.path)));
           },
       .onSelected = [this, entry](const std::string& value) { onEntryMenuSelected(entry, value); },
       .icon =
           dense ? ui::Padding(ui::EdgeInsets::all(3), ui::Icon({.name = "more_vert", .size = 15}))
                 : ui::Icon({.name = "more_vert"}),
       .key = ui::Key::of("menu:" + entry.path)});
}

void FolderBrowserState::toggleView() {
  setState([this] { grid_ = !grid_; });
  // Must follow setState, which has already flipped grid_: going from list to grid stores true.
  // The write is spawned, so the view changes without waiting for it.
  ui::spawn(ref().read(sharedPreferencesProvider)->setBool("fb_grid_view", grid_));
}

void FolderBrowserState::clearSelection() {
  setState([this] { selection_.clear(); });
}

void FolderBrowserState::toggleSelect(const std::string& path) {
  setState([this, &path] { selection_.toggle(path); });
}

// Gives nothing for zero or several selected paths, and also when the one selected path is not in
// entries_. The size check comes first because front() needs a non-empty list. The entry is
// returned as a copy, so it stays valid after entries_ changes.
std::optional<FbEntry> FolderBrowserState::singleSelectedEntry() const {
  if (selection_.size() != 1) return std::nullopt;
  for (const auto& e : entries_) {
    if (e.path == selection_.paths().front()) return e;
  }
  return std::nullopt;
}

// Turns a tile index into a path. With three entries, indexes 0 to 2 are valid; -1 or 3 gives
// nullopt instead of a read outside the list.
std::optional<std::string> FolderBrowserState::listedPath(int index) const {
  if (index < 0 || std::size_t(index) >= entries_.size()) return std::nullopt;
  return entries_[std::size_t(index)].path;
}

EntryRects FolderBrowserState::tileRects() const {
  // Without an attached list the scroll controller has no tiles to report, so the gesture handlers
  // get an empty set.
  if (!scroll_.hasClients()) return {};
  return scroll_.itemRects();
}

void FolderBrowserState::onBandStart(ui::Offset point) {
  const auto rects = tileRects();
  // A band may begin only on empty space. A press that lands on a tile is left alone here and the
  // selection does not change.
  if (hitTestIndex(rects, point)) return;
  setState([&] { selection_.bandStart(point, rects); });
}

// Reads the tile rectangles afresh on each update instead of keeping those from the start of the
// band. The callback translates tile indexes into paths, since the selection is held by path.
void FolderBrowserState::onBandUpdate(ui::Offset point) {
  const auto rects = tileRects();
  setState([&] { selection_.bandUpdate(point, rects, [this](int i) { return listedPath(i); }); });
}

void FolderBrowserState::onBandEnd() {
  setState([this] { selection_.bandEnd(); });
}

// Ignores a press that is not over a listed entry. Otherwise it remembers the point, because
// onLongPressEnd may have to open the menu where the press began.
void FolderBrowserState::onLongPressStart(ui::Offset point) {
  auto index = hitTestIndex(tileRects(), point);
  auto path = index ? listedPath(*index) : std::nullopt;
  if (!path) return;
  longPressPoint_ = point;
  setState([&] { selection_.longPressStart(point, path); });
}

void FolderBrowserState::onLongPressMove(ui::Offset point) {
  // Moves matter only while a long press is painting a selection. Between tiles the path is empty,
  // but the point is still passed on.
  if (!selection_.painting()) return;
  auto index = hitTestIndex(tileRects(), point);
  auto path = index ? listedPath(*index) : std::nullopt;
  setState([&] { selection_.longPressMove(point, path); });
}

void FolderBrowserState::onLongPressEnd(ui::Offset) {
  bool menuDue = false;
  // The callback fills menuDue, so the code relies on setState running it before returning. The
  // menu is opened afterwards, outside the state change.
  setState([&] { menuDue = selection_.longPressEnd(); });
  if (menuDue && longPressPoint_) showSelectedContextMenu(*longPressPoint_);
  // Cleared whether or not a menu was shown, so a later press that misses the tiles cannot reuse
  // an old point.
  longPressPoint_.reset();
}

// Passes keyAction whether something is selected, so the same key can mean different things.
// Returns true as soon as an action has been started, without waiting for its result, and false
// when the key has no action here.
bool FolderBrowserState::onListKey(const ui::KeyEvent& event) {
  switch (keyAction(event, !selection_.empty())) {
    case FbKeyAction::deleteSelected:
      run([this](ui::SafeContext c) { return deleteSelected(c); });
      return true;
    case FbKeyAction::paste:
      run([this](ui::SafeContext c) { return pasteHere(c); });
      return true;
    case FbKeyAction::copySelected:
      run([this](ui::SafeContext c) { return copySelectedToClipboard(c); });
      return true;
    case FbKeyAction::none:
      break;
  }
  return false;
}

// Offers the same items as entryMenu and hands the choice to the same handler, but opens at the
// pointer. Closing the menu without a choice yields no value and does nothing.
void FolderBrowserState::showEntryContextMenu(FbEntry entry, ui::Offset point) {
  run([this, entry, point](ui::SafeContext c) -> ui::Task<void> {
    const auto& t = c.texts<AppLocalizations>();
    auto items = menuItems(entryMenuItems(t, inTrash(), entry, isShared(entry.path)));
    auto chosen = c.showMenu<std::string>(point, std::move(items));
    auto value = co_await std::move(chosen);
    if (value) onEntryMenuSelected(entry, *value);
  });
}

void FolderBrowserState::showSelectedContextMenu(ui::Offset point) {
  if (inTrash() || selection_.empty()) return;
  run([this, point](ui::SafeContext c) -> ui::Task<void> {
    const auto& t = c.texts<AppLocalizations>();
    auto chosen =
        c.showMenu<std::string>(point, menuItems(selectedActionItems(t, singleSelectedEntry())));
    auto value = co_await std::move(chosen);
    // The single entry is looked up again after the choice, so the action uses the selection as it
    // stands then and not as it was when the menu opened.
    if (value) onSelectedAction(*value, singleSelectedEntry());
  });
}

void FolderBrowserState::showEmptyAreaMenu(ui::Offset point) {
  // A secondary click on an entry opens the entry's own menu instead.
  if (hitTestIndex(tileRects(), point)) return;
  const auto& t = ui::Localizations::textsOf<AppLocalizations>(context());
  auto items = emptyAreaItems(t, inTrash(), !rootPath_.empty());
  // With no items to offer, no menu is opened at all.
  if (items.empty()) return;
  run([this, point, items = menuItems(items)](ui::SafeContext c) -> ui::Task<void> {
    auto chosen = c.showMenu<std::string>(point, items);
    auto value = co_await std::move(chosen);
    // A menu closed without a choice holds no value, which equals neither string, so nothing runs.
    if (value == "paste") co_await pasteHere(c);
    if (value == "newfolder") co_await newFolder(c);
  });
}

// The strings are the item values from entryMenuItems. They all differ, so at most one branch
// runs, and an unknown value does nothing. Entry and value are copied because the work continues
// after the menu callback has returned.
void FolderBrowserState::onEntryMenuSelected(const FbEntry& entry, const std::string& value) {
  run([this, entry, value](ui::SafeContext c) -> ui::Task<void> {
    if (value == "sysopen") co_await openInSystem(c, entry);
    if (value == "share") co_await openShareSheet(c, entry.path);
    if (value == "unshare") co_await stopSharing(c, entry.path);
    if (value == "size") co_await showSize(c, entry);
    if (value == "copy") co_await copyEntry(c, entry);
    if (value == "move") co_await moveEntry(c, entry);
    if (value == "rename") co_await rename(c, entry);
    if (value == "delete") co_await deleteEntry(c, entry);
    if (value == "restore") co_await restore(c, entry);
    if (value == "delforever") co_await deleteForever(c, entry);
  });
}

void FolderBrowserState::onSelectedAction(const std::string& value,
                                          const std::optional<FbEntry>& single) {
  // Renaming and link sharing need exactly one entry, and a link needs a folder: "link" on a file
  // returns with the selection intact. The selection can be cleared before the work starts because
  // the entry is held in single. The other actions read selection_ themselves, so it must not be
  // cleared for them here.
  if (value == "rename" || value == "link") {
    if (!single || (value == "link" && !single->isFolder())) return;
    clearSelection();
  }
  run([this, value, single](ui::SafeContext c) -> ui::Task<void> {
    if (value == "copy") co_await transferSelected(c, false);
    if (value == "move") co_await transferSelected(c, true);
    // Dereferencing single is valid for "rename" and "link" because the check above has returned
    // when it is empty.
    if (value == "rename") co_await rename(c, *single);
    if (value == "link") co_await openShareSheet(c, single->path);
    if (value == "share") co_await shareSelected(c);
    if (value == "delete") co_await deleteSelected(c);
  });
}

}  // namespace app
