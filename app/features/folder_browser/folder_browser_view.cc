// The folder browser's body: rows and tiles, the band, and what a tap opens.

#include <filesystem>

#include "app/features/fileserver/active_file_server.h"
#include "app/features/fileserver/folder_share_sheet.h"
#include "app/features/fileserver/remote_folder_block.h"
#include "app/features/fileserver/trash_tile.h"
#include "app/features/fileserver/viewers/archive_browser_screen.h"
#include "app/features/fileserver/viewers/archive_listing.h"
#include "app/features/fileserver/viewers/file_drag_drop.h"
#include "app/features/fileserver/viewers/media_players.h"
#include "app/features/folder_browser/folder_browser_state.h"
#include "app/features/folder_browser/folder_menus.h"
#include "app/l10n/app_localizations.h"
#include "ui/focus/shortcuts.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/router/navigator.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/pan_beside_drags.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

// The text sits in a list, so the refresh indicator around listing() still has a scrollable child
// when there are no entries.
ui::WidgetPtr hint(const std::string& text) {
  return ui::ListViewOf({ui::Padding(
      ui::EdgeInsets::all(32), ui::Center(ui::Text(text, {.textAlign = ui::TextAlign::center})))});
}

// The caller chooses the unselected color, because a row's mark lies on the plain surface and a
// tile's mark lies over a picture.
ui::WidgetPtr checkMark(const ui::ColorScheme& colors, bool selected, ui::Color unselected) {
  return ui::Icon({.name = selected ? "check_circle" : "radio_button_unchecked",
                   .color = selected ? colors.primary : unselected});
}

}  // namespace

// Builds the screen from the inside out: gestures around the body, the selection band over it,
// then the drop target, the key handling and the scaffold. The order matters because presses and
// keys reach the inner widgets first and only what they leave comes to the outer ones.
ui::WidgetPtr FolderBrowserState::build(ui::BuildContext& context) {
  // Comes first so that every build subscribes to the slot, root and tick, whatever is drawn
  // afterwards. It only schedules work for after the frame.
  checkResetAndSlot(context);
  const auto& state = ref().watch(activeFileServerProvider);
  const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
  auto gestures = ui::GestureBesideDragSources(
      {.child = body(context, state),
       .onLongPressStart = [this](ui::Offset p) { onLongPressStart(p); },
       .onLongPressMove = [this](ui::Offset p) { onLongPressMove(p); },
       .onLongPressEnd = [this](ui::Offset p) { onLongPressEnd(p); },
       .onSecondaryTap = [this](ui::Offset p) { showEmptyAreaMenu(p); },
       .onPanStart = [this](ui::Offset p) { onBandStart(p); },
       .onPanUpdate = [this](ui::Offset p, ui::Offset) { onBandUpdate(p); },
       .onPanEnd = [this](ui::Offset) { onBandEnd(); },
       .mouseOnlyPan = true,
       .key = ui::Key("fb-body")});
  // The band lies over the body only while it is drawn: the renderer gives a press to the
  // topmost layer under the pointer.
  auto stacked = ui::LayoutBuilder([this, gestures](ui::BuildContext& c, ui::Size) {
    ui::Widgets layers{ui::PositionedFill(gestures)};
    if (auto band = bandOverlay(c)) layers.push_back(std::move(band));
    return ui::Stack({.children = std::move(layers)});
  });
  auto dropTarget = FileDropTarget(
      [this](std::vector<std::string> paths) {
        return onDropFiles(ui::SafeContext(this->context()), std::move(paths));
      },
      std::move(stacked));
  auto keys =
      ui::focus({.child = std::move(dropTarget),
                 .onKeyEvent =
                     [this](ui::FocusNode&, const ui::KeyEvent& e) {
                       // Keys the list has no use for are passed on, so shortcuts further out
                       // still work.
                       return onListKey(e) ? ui::KeyResult::handled : ui::KeyResult::ignored;
                     },
                 .autofocus = true,
                 .debugLabel = "folder-browser"});
  ui::WidgetPtr add;
  // Without a root there is nowhere to add files to; the null widget leaves the scaffold without a
  // button.
  if (!rootPath_.empty()) {
    add = ui::FloatingActionButton(
        {.onPressed = [this] { run([this](ui::SafeContext c) { return addFiles(c); }); },
         .icon = ui::Icon({.name = "add"}),
         .tooltip = t.fbAddFiles(),
         .key = ui::Key("fb-add")});
  }
  return ui::Scaffold(
      {.appBar = selection_.selectMode() ? selectionAppBar(context, t) : normalAppBar(context, t),
       .body = std::move(keys),
       .floatingActionButton = std::move(add)});
}

ui::WidgetPtr FolderBrowserState::body(ui::BuildContext& context, const FileServerState& state) {
  ui::Widgets children;
  // The sharing blocks appear only at a real root. atRoot() alone is not enough, as it is also
  // true while no root is set.
  if (atRoot() && !rootPath_.empty()) {
    children.push_back(ui::Padding({.top = 8}, ui::make<RemoteFolderAccessBlock>()));
    children.push_back(ShareLinksPanel());
  }
  if (inTrash()) children.push_back(ui::Padding(ui::EdgeInsets::all(8), TrashTile(state)));
  children.push_back(
      ui::Expanded(ui::RefreshIndicator([this] { return reload(); }, listing(context, state))));
  return ui::Column(ui::FlexArgs{.children = std::move(children),
                                 .crossAxisAlignment = ui::CrossAxisAlignment::stretch});
}

ui::WidgetPtr FolderBrowserState::listing(ui::BuildContext& context, const FileServerState&) {
  const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
  // Tested before the two hints. While a default root is still being created both the root and the
  // entries are empty, and the "no folder" hint would show too early.
  if (loading_) return ui::Center(ui::CircularProgressIndicator());
  if (rootPath_.empty()) return hint(t.fbNoFolder());
  if (entries_.empty()) return hint(t.fbEmpty());
  // Keyed by path and not by position, so an item keeps its identity when files above it come or
  // go.
  auto itemKey = [this](int i) { return ui::Key::of(entries_[std::size_t(i)].path); };
  if (grid_) {
    return ui::GridView({.itemCount = int(entries_.size()),
                         .itemBuilder =
                             [this](ui::BuildContext& c, int i) {
                               // Only a reference for the duration of this call; the callbacks
                               // made below copy the entry, because a reload replaces the whole
                               // vector.
                               const auto& entry = entries_[std::size_t(i)];
                               return dragOut(entry, tile(c, entry, isShared(entry.path)));
                             },
                         .itemKey = itemKey,
                         .controller = &scroll_,
                         .key = ui::Key("fb-grid")});
  }
  return ui::ListViewSeparated({.itemCount = int(entries_.size()),
                                .itemBuilder =
                                    [this](ui::BuildContext& c, int i) {
                                      const auto& entry = entries_[std::size_t(i)];
                                      return dragOut(entry, row(c, entry, isShared(entry.path)));
                                    },
                                .itemKey = itemKey,
                                .controller = &scroll_,
                                .key = ui::Key("fb-list")},
                               [](ui::BuildContext&, int) { return ui::Divider(); });
}

ui::WidgetPtr FolderBrowserState::subtitle(const AppLocalizations& t, const FbEntry& entry) {
  // Entries that are neither folder nor file get no second line at all and are not measured.
  if (!entry.isFolder() && !entry.isFile()) return nullptr;
  auto value = measure(entry);
  // An empty box holds the place of the line, so the row keeps its subtitle when no measure is
  // available.
  if (!value) return ui::SizedBox({}, 16);
  // The one number means two things: a folder's 3 is shown as three items, a file's 5 as "5 B".
  return ui::Text(entry.isFolder() ? t.fbItems(int(*value)) : fmtSize(*value));
}

// In select mode a check mark replaces the icon, and the link button and entry menu are left out,
// so a tap on the row can only toggle it.
ui::WidgetPtr FolderBrowserState::row(ui::BuildContext& context, const FbEntry& entry,
                                      bool shared) {
  const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
  const auto& colors = ui::Theme::of(context).colorScheme;
  const std::string name = fbName(entry.path);
  const bool selected = selection_.contains(entry.path);
  ui::WidgetPtr leading;
  ui::WidgetPtr trailing;
  if (selection_.selectMode()) {
    leading = checkMark(colors, selected, colors.onSurfaceVariant);
  } else {
    leading = entry.isFolder() ? ui::Icon({.name = dirIconName(name), .color = colors.primary})
                               : ui::Icon({.name = fileIconName(name)});
    ui::Widgets controls;
    if (entry.isFolder() && shared) {
      controls.push_back(
          ui::IconButton({.onPressed =
                              [this, path = entry.path] {
                                run([path](ui::SafeContext c) { return openShareSheet(c, path); });
                              },
                          .icon = ui::Icon({.name = "link", .color = colors.primary}),
                          .tooltip = t.fsLinkShareFolder()}));
    }
    controls.push_back(entryMenu(entry, false));
    trailing = ui::Row(
        ui::FlexArgs{.children = std::move(controls), .mainAxisSize = ui::MainAxisSize::min});
  }
  auto tileWidget = ui::ListTile({.leading = std::move(leading),
                                  .title = ui::Text(name, {.maxLines = 1, .ellipsis = true}),
                                  .subtitle = subtitle(t, entry),
                                  .trailing = std::move(trailing),
                                  .onTap = [this, entry] { onEntryTap(entry); },
                                  .selected = selected});
  // A plain row is returned as it is; only a selected one gets the colored box around it.
  if (!selected) return tileWidget;
  return ui::Box({.child = std::move(tileWidget), .color = colors.primaryContainer});
}

// Images are decoded from the file itself, and everything else gets the icon of its kind. The kind
// is judged by the name alone, so a file that only looks like an image falls back to the icon when
// decoding fails.
ui::WidgetPtr FolderBrowserState::thumbnail(ui::BuildContext& context, const FbEntry& entry) {
  const auto& colors = ui::Theme::of(context).colorScheme;
  const std::string name = fbName(entry.path);
  // Captures locals by reference, which is fine because it is called only before this method
  // returns.
  auto kindIcon = [&](double size) {
    return ui::Center(
        entry.isFolder()
            ? ui::Icon({.name = dirIconName(name), .size = size, .color = colors.primary})
            : ui::Icon({.name = fileIconName(name), .size = size}));
  };
  if (entry.isFile() && fbIsImage(name)) {
    return ui::Image({.source = ui::ImageSource::file,
                      .location = entry.path,
                      .decodeWidth = 260,
                      .fit = ui::BoxFit::cover,
                      .error = kindIcon(40)});
  }
  // Video and PDF pictures are not made on this desktop: their tiles show the kind icon.
  return kindIcon(44);
}

// Stacks the controls over the thumbnail: just the check mark in select mode, otherwise the link
// badge and the menu button. Later layers lie on top, so the thumbnail has to be first.
ui::WidgetPtr FolderBrowserState::tile(ui::BuildContext& context, const FbEntry& entry,
                                       bool shared) {
  const auto& colors = ui::Theme::of(context).colorScheme;
  const auto& theme = ui::Theme::of(context);
  const bool selected = selection_.contains(entry.path);
  ui::Widgets layers{ui::PositionedFill(thumbnail(context, entry))};
  if (selection_.selectMode()) {
    layers.push_back(ui::Positioned(
        {.child = checkMark(colors, selected, ui::Color(0xB3FFFFFF)), .top = 4, .right = 4}));
  } else {
    // The badge only shows that the folder is shared; unlike the row's link icon it is not a
    // button.
    if (entry.isFolder() && shared) {
      layers.push_back(ui::Positioned(
          {.child =
               ui::Box({.child = ui::Icon({.name = "link", .size = 13, .color = colors.onPrimary}),
                        .color = colors.primary,
                        .radius = 6,
                        .padding = ui::EdgeInsets::all(3)}),
           .left = 4,
           .bottom = 4}));
    }
    layers.push_back(ui::Positioned({.child = ui::Box({.child = entryMenu(entry, true),
                                                       .color = colors.surface.withOpacity(0.72),
                                                       .circle = true}),
                                     .top = 0,
                                     .right = 0}));
  }
  // Clipping keeps the picture inside the rounded corners. The border has width 0 unless the tile
  // is selected.
  auto picture = ui::Box({.child = ui::Stack({.children = std::move(layers)}),
                          .color = colors.surfaceContainerHighest,
                          .radius = 12,
                          .borderWidth = selected ? 3.0 : 0.0,
                          .borderColor = colors.primary,
                          .clip = true});
  auto content = ui::Column(
      ui::FlexArgs{.children = {ui::Expanded(std::move(picture)), ui::SizedBox({}, 4),
                                ui::Text(fbName(entry.path), {.style = theme.textTheme.bodySmall,
                                                              .textAlign = ui::TextAlign::center,
                                                              .maxLines = 2,
                                                              .ellipsis = true})},
                   .crossAxisAlignment = ui::CrossAxisAlignment::stretch});
  // The tap covers the picture and the name below it. The entry is captured by value, as in row().
  return ui::GestureDetector(
      {.child = std::move(content), .onTap = [this, entry] { onEntryTap(entry); }});
}

// Wraps a row or tile so that it can be dragged out as a file and answers a secondary click with
// its own menu. The body's handler for the empty area is meant for clicks outside the entries.
ui::WidgetPtr FolderBrowserState::dragOut(const FbEntry& entry, ui::WidgetPtr child) {
  auto menu = ui::GestureDetector(
      {.child = std::move(child),
       .onSecondaryTap = [this, entry](ui::Offset p) { showEntryContextMenu(entry, p); }});
  // The path is handed over through a coroutine that finishes at once, because the file already
  // exists on disk.
  return FileDragSource(
      {.pathProvider = [path = entry.path]() -> ui::Task<std::optional<std::string>> {
         co_return path;
       },
       .suggestedName = fbName(entry.path),
       .content = std::move(menu),
       .isFolder = entry.isFolder(),
       .enabled = !selection_.selectMode(),
       .key = ui::Key::of(entry.path)});
}

// Returns null when no band is being drawn or the area has no rectangle yet, and build() then adds
// no layer.
ui::WidgetPtr FolderBrowserState::bandOverlay(ui::BuildContext& context) {
  auto band = selection_.band();
  auto own = context.rect();
  if (!band || !own) return nullptr;
  const auto& colors = ui::Theme::of(context).colorScheme;
  return ui::Positioned({.child = ui::Box({.color = colors.primary.withOpacity(0.18),
                                           .borderWidth = 1,
                                           .borderColor = colors.primary}),
                         .left = band->x - own->x,
                         .top = band->y - own->y,
                         .width = band->width,
                         .height = band->height});
}

// Asked for each item as it is built, so a badge follows the controller's shares at the next
// rebuild.
bool FolderBrowserState::isShared(const std::string& path) {
  return controller()->shareForPath(path).has_value();
}

void FolderBrowserState::onEntryTap(const FbEntry& entry) {
  if (selection_.selectMode()) {
    toggleSelect(entry.path);
    return;
  }
  openEntry(entry);
}

// Folders open in place, and archives and videos get a screen of their own. Whatever remains goes
// to the file viewer. The folder test comes first, so a folder named like an archive still opens
// as a folder.
void FolderBrowserState::openEntry(const FbEntry& entry) {
  if (entry.isFolder()) {
    // openDir() takes its own copy of the path, so it does not depend on the entry surviving the
    // reload it starts.
    openDir(entry.path);
    return;
  }
  const std::string name = fbName(entry.path);
  // The root navigator, so the opened screen covers the whole app and not only the part around the
  // browser.
  auto& root = ui::Navigator::of(context(), true);
  if (isArchiveFile(name)) {
    root.push(ui::pageRoute(
        [path = entry.path, name](ui::BuildContext&) { return ArchiveBrowserScreen(path, name); }));
    return;
  }
  if (fbIsVideo(name)) {
    root.push(ui::pageRoute(
        [path = entry.path, name](ui::BuildContext&) { return VideoPlayerScreen(path, name); }));
    return;
  }
  openFileViewer(entry);
}

// Deletes for the viewer, with no question asked here: for good when the browser stands in the
// trash, otherwise through trashAndMark(). Which of the two is decided by the folder on screen and
// not by the given path.
ui::Task<bool> FolderBrowserState::viewerDelete(std::string path) {
  bool gone = false;
  try {
    if (inTrash()) {
      std::error_code error;
      // symlink_status() does not follow links, so a link with a missing target still counts as
      // existing and the link itself is removed. remove() does not descend into folders, so one
      // that still has contents is an error and the answer is false.
      gone = std::filesystem::exists(std::filesystem::symlink_status(path, error)) &&
             std::filesystem::remove(path, error) && !error;
    } else {
      gone = co_await trashAndMark(path);
    }
  } catch (const std::exception&) {
    gone = false;
  }
  // The list is refreshed before the viewer gets its answer, so the removed file is already gone
  // from the entries. After a failed delete nothing is reloaded.
  if (gone) co_await reload();
  co_return gone;
}

}  // namespace app
