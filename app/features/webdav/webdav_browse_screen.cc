/*
 * Shows one WebDAV folder at a time and lets the user open, select and act on its entries. The
 * stack of folder URLs is the position: opening a folder or going up changes it and starts a load,
 * which replaces the listing. Selection is a set of hrefs shared by taps, the rubber band, the
 * keyboard and the selection bar, and it is cleared when the folder changes. Actions that wait run
 * as coroutines tied to the screen, with copies of their entries, since the listing can change
 * meanwhile.
 */
#include "app/features/webdav/webdav_browse_screen.h"

#include <algorithm>

#include "app/core/util/file_kinds.h"
#include "app/core/webdav/webdav_client_uri.h"
#include "app/features/fileserver/viewers/file_drag_drop.h"
#include "app/features/fileserver/viewers/webdav_media_viewer.h"
#include "app/features/fileserver/viewers/webdav_pdf_viewer.h"
#include "app/features/webdav/remote_names.h"
#include "app/features/webdav/webdav_browse_state.h"
#include "app/l10n/app_localizations.h"
#include "ui/focus/shortcuts.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/router/navigator.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

enum class EntryAction { openInSystem, open, size, move, remove };
enum class AreaAction { paste, newFolder };

// Folders are tested first, so a folder named "trip.jpg" still gets the folder icon.
std::string leadingIconName(const WebDavEntry& entry) {
  if (entry.isDir) return "folder";
  if (isImageName(entry.name)) return "image";
  if (isVideoName(entry.name)) return "movie";
  if (isPdfName(entry.name)) return "picture_as_pdf";
  return "insert_drive_file";
}

// Strict comparisons: rectangles that merely touch do not overlap. If one ends at 100 and the
// other starts at 100, the test is 100 > 100. An area without width or height overlaps nothing.
bool overlaps(const ui::Rect& a, const ui::Rect& b) {
  return std::min(a.right(), b.right()) > std::max(a.x, b.x) &&
         std::min(a.bottom(), b.bottom()) > std::max(a.y, b.y);
}

// Accepts the corners in any order, so a band can be drawn in any direction: (50, 80) and (20,
// 100) give x 20, y 80, width 30 and height 20.
ui::Rect spanning(ui::Offset a, ui::Offset b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

// Deletes on the server whether or not the browser still stands; reloads it when it does.
ui::Task<bool> deleteViewedItem(std::shared_ptr<WebDavDavClient> client, ui::SafeContext browser,
                                std::function<ui::Task<void>()> reload, WebDavMediaItem item) {
  // Failure is reported to the viewer as false instead of an exception.
  try {
    co_await client->remove(item.url);
  } catch (const std::exception&) {
    co_return false;
  }
  // Asked after the wait, because reload calls into the browser's state, which may have gone while
  // the server was answering.
  if (browser.mounted()) co_await reload();
  co_return true;
}

}  // namespace

// The message of a WebDavException is shown as it is; any other exception gives the caller's
// fallback, not its what().
std::string failureText(const std::exception& error, const std::string& fallback) {
  if (const auto* dav = dynamic_cast<const WebDavException*>(&error)) return dav->message();
  return fallback;
}

// The client and the first folder must be in place before reload(), which uses both. The stack
// holds the connection's root at the bottom from here on, and goUp() never removes it.
void BrowseState::initState() {
  const auto& connection = widget().connection;
  client_ = std::make_shared<WebDavDavClient>(connection.username, connection.password);
  stack_ = {withTrailingSlash(connection.connectUrl())};
  focus_.onKeyEvent = [this](ui::FocusNode&, const ui::KeyEvent& event) {
    return onListKey(event);
  };
  reload();
}

void BrowseState::dispose() { client_->close(); }

void BrowseState::reload() { ui::spawn(load()); }

// Only the load started last shows its result: an older one may be of a folder left since.
ui::Task<void> BrowseState::load() {
  // Each load takes a number and checks it after the wait. If load 1 is still out when load 2
  // starts, loads_ is 2, so the answer to load 1 is dropped whichever arrives first, its failure
  // included.
  const std::uint64_t mine = ++loads_;
  setState([this] {
    loading_ = true;
    error_.reset();
  });
  std::vector<WebDavEntry> listed;
  std::optional<std::string> failure;
  try {
    auto listing = client_->list(current());
    listed = co_await std::move(listing);
  } catch (const WebDavException& e) {
    failure = e.message();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (mine != loads_) co_return;
  setState([&] {
    loading_ = false;
    error_ = failure;
    // A failed load empties the list, so entries of the previous listing cannot be acted on under
    // the error.
    entries_ = failure ? std::vector<WebDavEntry>{} : std::move(listed);
  });
}

// The selection goes first, as its hrefs belong to the folder being left. The trailing slash marks
// the URL as a collection.
void BrowseState::openDir(const WebDavEntry& entry) {
  clearSelection();
  stack_.push_back(withTrailingSlash(entry.href));
  reload();
}

// Returns false at the root, where one URL is left on the stack and nothing changes.
bool BrowseState::goUp() {
  if (stack_.size() < 2) return false;
  clearSelection();
  stack_.pop_back();
  reload();
  return true;
}

// While selecting, a tap toggles the entry, even for a folder. Otherwise taps are ignored while an
// operation is busy.
void BrowseState::onEntryTap(const WebDavEntry& entry) {
  if (selecting_) return toggleSelect(entry);
  if (busy_) return;
  if (entry.isDir) return openDir(entry);
  openFile(entry);
}

void BrowseState::openFile(const WebDavEntry& entry) {
  const std::string& name = entry.name;
  // Images, videos, text and HTML go to the gallery by URL, without a download here. PDFs are
  // downloaded first and then shown in the program, and other files are downloaded and opened
  // outside the gallery.
  if (isImageName(name) || isVideoName(name) || isTextName(name) || isHtmlDocName(name)) {
    return openMediaGallery(entry);
  }
  if (isPdfName(name)) {
    ui::spawnFor(*this, [this, entry](ui::SafeContext c) -> ui::Task<void> {
      auto fetching = download(c, entry);
      auto path = co_await std::move(fetching);
      // No path means there is no file to show, so no viewer is pushed.
      if (!path) co_return;
      // Above the app shell, as every viewer.
      ui::Navigator::of(c.context(), true)
          .push(ui::pageRoute(
              [file = path->string()](ui::BuildContext&) { return WebDavPdfViewer(file); }));
    });
    return;
  }
  ui::spawnFor(*this, [this, entry](ui::SafeContext c) { return downloadAndOpen(c, entry); });
}

// Collects the viewable files in listing order and finds where the tapped one landed. With a
// folder, b.jpg, c.zip and d.mp4 listed, tapping d.mp4 gives two items and first = 1. The index
// counts items, not rows, because folders and other files are skipped.
void BrowseState::openMediaGallery(const WebDavEntry& entry) {
  std::vector<WebDavMediaItem> items;
  int first = 0;
  for (const auto& e : entries_) {
    const std::string& name = e.name;
    if (e.isDir) continue;
    const bool video = isVideoName(name), text = isTextName(name), html = isHtmlDocName(name);
    if (!video && !text && !html && !isImageName(name)) continue;
    if (e.href == entry.href) first = int(items.size());
    items.push_back({e.href, name, video, text, html, isSvgName(name)});
  }
  // The viewer keeps this callback, so it shares ownership of the client and carries a SafeContext
  // that can tell whether the browser still stands. The reload part captures this and may run only
  // after that check.
  auto onDelete =
      [client = client_, browser = ui::SafeContext(context()),
       reload = std::function<ui::Task<void>()>([this] { return load(); })](WebDavMediaItem item) {
        return deleteViewedItem(client, browser, reload, std::move(item));
      };
  ui::Navigator::of(context(), true)
      .push(ui::pageRoute(
          [items, first, headers = client_->authHeaders(), onDelete](ui::BuildContext&) {
            return WebDavMediaViewer(items, first, headers, onDelete);
          }));
}

void BrowseState::startSelection(const WebDavEntry& entry) {
  setState([&] {
    selecting_ = true;
    selected_.insert(entry.href);
  });
}

void BrowseState::toggleSelect(const WebDavEntry& entry) {
  setState([&] {
    // erase returns 0 when the entry was not selected, and then it is added. Taking out the last
    // entry also ends selection mode.
    if (!selected_.erase(entry.href)) selected_.insert(entry.href);
    selecting_ = !selected_.empty();
  });
}

void BrowseState::clearSelection() {
  // With nothing to clear, no rebuild is asked for.
  if (selected_.empty() && !selecting_) return;
  setState([this] {
    selected_.clear();
    selecting_ = false;
  });
}

bool BrowseState::selectionHasFile() const { return !selectedEntries(true).empty(); }

// Walks entries_ rather than the set, so the result is in listing order and an href that is no
// longer listed drops out. The entries are copies, which callers can keep across a wait.
std::vector<WebDavEntry> BrowseState::selectedEntries(bool filesOnly) const {
  std::vector<WebDavEntry> chosen;
  for (const auto& entry : entries_) {
    if (selected_.contains(entry.href) && !(filesOnly && entry.isDir)) chosen.push_back(entry);
  }
  return chosen;
}

ui::KeyResult BrowseState::onListKey(const ui::KeyEvent& event) {
  // Acts on the press alone, so the release of the same key does not repeat the action.
  if (event.kind != ui::KeyEventKind::down) return ui::KeyResult::ignored;
  const bool deleting = event.key == ui::LogicalKey::del || event.key == ui::LogicalKey::f8;
  // Without a selection the delete keys are left to other handlers. The chosen entries are copied
  // now, so later changes to the selection do not alter what this run deletes.
  if (deleting && !selected_.empty()) {
    auto chosen = selectedEntries();
    ui::spawnFor(*this, [this, chosen](ui::SafeContext c) { return deleteEntries(c, chosen); });
    return ui::KeyResult::handled;
  }
  if ((event.control() || event.meta()) && event.key == ui::LogicalKey::keyV) {
    pasteFromClipboard();
    return ui::KeyResult::handled;
  }
  return ui::KeyResult::ignored;
}

// Gives each row index one key, made on first use and kept over rebuilds, so rowRects() can find
// the row's element. Keys are not removed when a listing gets shorter, so an index in the map may
// lie beyond entries_.
ui::GlobalKey& BrowseState::keyFor(int index) {
  auto& key = rowKeys_[index];
  if (!key) key = std::make_unique<ui::GlobalKey>("webdav-row");
  return *key;
}

std::vector<std::pair<int, ui::Rect>> BrowseState::rowRects() const {
  std::vector<std::pair<int, ui::Rect>> rects;
  for (const auto& [index, key] : rowKeys_) {
    ui::Element* row = key->currentContext();
    // A row that is not built at the moment has no element and so no rectangle; hit tests and the
    // band see just the built rows.
    if (!row) continue;
    if (auto rect = row->rect()) rects.emplace_back(index, *rect);
  }
  return rects;
}

// Left and top edges count as inside, right and bottom do not. Of rows spanning 0 to 50 and 50 to
// 100, a point at 50 belongs to the second alone.
std::optional<int> BrowseState::rowAt(ui::Offset point) const {
  for (const auto& [index, rect] : rowRects()) {
    if (point.x >= rect.x && point.x < rect.right() && point.y >= rect.y &&
        point.y < rect.bottom()) {
      return index;
    }
  }
  return std::nullopt;
}

void BrowseState::onBandStart(ui::Offset position) {
  // A drag that begins on a row starts no band; bandStart_ stays empty, and the update and end
  // handlers return at once.
  if (rowAt(position)) return;
  setState([&] {
    bandStart_ = bandEnd_ = position;
    // A new band replaces the earlier selection. Selection mode starts here, before any row is
    // touched, so the selection bar is up during the drag.
    selected_.clear();
    selecting_ = true;
  });
}

void BrowseState::onBandUpdate(ui::Offset position) {
  if (!bandStart_) return;
  setState([&] {
    bandEnd_ = position;
    const ui::Rect area = spanning(*bandStart_, position);
    // Rebuilt from nothing at each move, so rows drop out again when the band shrinks away from
    // them.
    selected_.clear();
    for (const auto& [index, rect] : rowRects()) {
      // The row keys can outlast a longer listing, so the index is checked before it is used on
      // entries_.
      if (index < int(entries_.size()) && overlaps(rect, area)) {
        selected_.insert(entries_[std::size_t(index)].href);
      }
    }
  });
}

void BrowseState::onBandEnd() {
  if (!bandStart_) return;
  setState([this] {
    bandStart_.reset();
    bandEnd_.reset();
    // A band that caught no row leaves selection mode; otherwise the selection stays for the bar's
    // actions.
    if (selected_.empty()) selecting_ = false;
  });
}

// The entry is captured by value because the menu waits for the user, and a reload in that time
// would replace entries_.
void BrowseState::showEntryMenu(const WebDavEntry& entry, ui::Offset position) {
  ui::spawnFor(*this, [this, entry, position](ui::SafeContext c) -> ui::Task<void> {
    const auto& t = c.texts<AppLocalizations>();
    std::vector<ui::MenuItem<EntryAction>> items;
    if (!entry.isDir) items.push_back({EntryAction::openInSystem, t.fbOpenInSystem(), "launch"});
    items.push_back({EntryAction::open, t.fbOpen(), "open_in_new"});
    items.push_back({EntryAction::size, t.fbShowSize(), "straighten"});
    items.push_back({EntryAction::move, t.fbMoveTo(), "drive_file_move"});
    items.push_back({EntryAction::remove, t.fbDelete(), "delete"});
    auto menu = c.showMenu<EntryAction>(position, std::move(items));
    auto chosen = co_await std::move(menu);
    // Closing the menu without a choice gives no value.
    if (!chosen) co_return;
    switch (*chosen) {
      case EntryAction::openInSystem:
        co_await downloadAndOpen(c, entry);
        break;
      case EntryAction::open:
        entry.isDir ? openDir(entry) : openFile(entry);
        break;
      case EntryAction::size:
        co_await showRemoteSize(c, entry);
        break;
      case EntryAction::move:
        co_await moveEntry(c, entry);
        break;
      case EntryAction::remove:
        // Wrapped as a list of one to take the same path as deleting a selection.
        std::vector<WebDavEntry> alone{entry};
        co_await deleteEntries(c, std::move(alone));
        break;
    }
  });
}

void BrowseState::showEmptyAreaMenu(ui::Offset position) {
  ui::spawnFor(*this, [this, position](ui::SafeContext c) -> ui::Task<void> {
    const auto& t = c.texts<AppLocalizations>();
    std::vector<ui::MenuItem<AreaAction>> items;
    items.push_back({AreaAction::paste, t.fbPaste(), "content_paste"});
    items.push_back({AreaAction::newFolder, t.fbNewFolder(), "create_new_folder"});
    auto menu = c.showMenu<AreaAction>(position, std::move(items));
    auto chosen = co_await std::move(menu);
    // An empty choice equals neither action, so a dismissed menu does nothing.
    if (chosen == AreaAction::paste) pasteFromClipboard();
    if (chosen == AreaAction::newFolder) co_await newFolder(c);
  });
}

// Refresh has no callback while a load runs. The thin bar at the bottom follows busy_, which is
// separate from loading_.
ui::WidgetPtr BrowseState::normalBar(ui::BuildContext& context) {
  const auto& t = *ui::Localizations::of<AppLocalizations>(context);
  const auto& connection = widget().connection;
  return ui::AppBar(
      {.title = ui::Text(connection.title(), {.maxLines = 2, .ellipsis = true}),
       .actions = {ui::IconButton(
           {.onPressed = loading_ ? std::function<void()>() : [this] { reload(); },
            .icon = ui::Icon({.name = "refresh"}),
            .tooltip = t.wcRefresh(),
            .key = ui::Key("wd-refresh")})},
       .bottom = busy_ ? ui::LinearProgressIndicator({.strokeWidth = 2.0}) : nullptr});
}

ui::WidgetPtr BrowseState::selectionBar(ui::BuildContext& context) {
  const auto& t = *ui::Localizations::of<AppLocalizations>(context);
  const bool enabled = !busy_ && !selected_.empty();
  // Makes a button callback from a member coroutine, or an empty one when the bar is disabled.
  // Deleting is built apart below, since it takes the list of entries as well.
  auto act =
      [this, enabled](ui::Task<void> (BrowseState::*op)(ui::SafeContext)) -> std::function<void()> {
    if (!enabled) return {};
    return [this, op] {
      ui::spawnFor(*this, [this, op](ui::SafeContext c) { return (this->*op)(c); });
    };
  };
  std::function<void()> remove;
  if (enabled) {
    remove = [this] {
      // Read at the press rather than when the bar was built.
      auto chosen = selectedEntries();
      ui::spawnFor(*this, [this, chosen](ui::SafeContext c) { return deleteEntries(c, chosen); });
    };
  }
  return ui::AppBar(
      {.leading = ui::IconButton({.onPressed = [this] { clearSelection(); },
                                  .icon = ui::Icon({.name = "close"}),
                                  .key = ui::Key("wd-clear")}),
       .title = ui::Text(std::to_string(selected_.size())),
       .actions = {ui::IconButton({.onPressed = act(&BrowseState::saveSelected),
                                   .icon = ui::Icon({.name = "download"}),
                                   .tooltip = t.serversSave(),
                                   .key = ui::Key("wd-save")}),
                   ui::IconButton({.onPressed = selectionHasFile()
                                                    ? act(&BrowseState::shareSelected)
                                                    : std::function<void()>(),
                                   .icon = ui::Icon({.name = "share"}),
                                   .tooltip = t.wcShare(),
                                   .key = ui::Key("wd-share")}),
                   ui::IconButton({.onPressed = remove,
                                   .icon = ui::Icon({.name = "delete"}),
                                   .tooltip = t.fbDelete(),
                                   .key = ui::Key("wd-delete")})},
       .bottom = busy_ ? ui::LinearProgressIndicator({.strokeWidth = 2.0}) : nullptr});
}

// The index must be within entries_; the list's itemCount sees to that. The callbacks copy the
// entry, as the reference is good only until the listing changes.
ui::WidgetPtr BrowseState::tile(ui::BuildContext& context, int index) {
  const auto& theme = ui::Theme::of(context);
  const WebDavEntry& entry = entries_[std::size_t(index)];
  const bool selected = selected_.contains(entry.href);
  ui::WidgetPtr leading =
      selecting_ ? ui::Icon({.name = selected ? "check_circle" : "radio_button_unchecked"})
                 : ui::Icon({.name = leadingIconName(entry)});
  ui::WidgetPtr subtitle;
  // Folders, and files whose size the server did not give, have no second line.
  if (!entry.isDir && entry.size) subtitle = ui::Text(formatRemoteSize(*entry.size));
  ui::WidgetPtr row = ui::ListTile(
      {.leading = std::move(leading),
       .title = ui::Text(entry.name, {.maxLines = 2, .ellipsis = true}),
       .subtitle = std::move(subtitle),
       .trailing = entry.isDir && !selecting_ ? ui::Icon({.name = "chevron_right"}) : nullptr,
       .onTap = [this, entry] { onEntryTap(entry); },
       .onLongPress = [this, entry] { startSelection(entry); },
       .key = ui::Key("wd-row:" + entry.name)});
  if (selected) {
    row = ui::Box(
        {.child = std::move(row), .color = theme.colorScheme.primaryContainer.withOpacity(0.35)});
  }
  // The right-click handler wraps the drag source, so both cover the tinted row as well as the
  // plain one.
  row = ui::GestureDetector(
      {.child = dragOut(entry, std::move(row)),
       .onSecondaryTap = [this, entry](ui::Offset at) { showEntryMenu(entry, at); }});
  // The key sits on the outermost box, so the rectangle measured for hit tests and the band is
  // that of the whole row.
  return ui::Box({.child = std::move(row), .key = ui::Key(keyFor(index))});
}

ui::WidgetPtr BrowseState::body(ui::BuildContext& context) {
  const auto& t = *ui::Localizations::of<AppLocalizations>(context);
  const auto& theme = ui::Theme::of(context);
  // The states are tested in order: loading hides the old rows and any error, an error hides the
  // list, and an empty folder is told apart last.
  if (loading_) return ui::Center(ui::CircularProgressIndicator());
  if (error_) {
    return ui::Center(ui::Padding(
        ui::EdgeInsets::all(24),
        ui::Column({.children = {ui::Icon({.name = "error_outline",
                                           .size = 56.0,
                                           .color = theme.colorScheme.error}),
                                 ui::SizedBox(std::nullopt, 12.0),
                                 ui::Text(*error_, {.textAlign = ui::TextAlign::center}),
                                 ui::SizedBox(std::nullopt, 16.0),
                                 ui::FilledButton({.onPressed = [this] { reload(); },
                                                   .child = ui::Text(t.wcRefresh()),
                                                   .icon = ui::Icon({.name = "refresh"}),
                                                   .key = ui::Key("wd-retry")})},
                    .mainAxisAlignment = ui::MainAxisAlignment::center,
                    .mainAxisSize = ui::MainAxisSize::min})));
  }
  auto refresh = [this]() -> ui::Task<void> { return load(); };
  // The empty notice is placed in a list too, so the refresh gesture has something to pull on.
  if (entries_.empty()) {
    return ui::RefreshIndicator(refresh, ui::ListViewOf({ui::SizedBox(std::nullopt, 120.0),
                                                         ui::Center(ui::Text(t.wcEmptyFolder()))}));
  }
  return ui::RefreshIndicator(
      refresh, ui::ListViewSeparated(
                   {.itemCount = int(entries_.size()),
                    .itemBuilder = [this](ui::BuildContext& row, int i) { return tile(row, i); },
                    .itemKey = [this](int i) { return ui::Key(entries_[std::size_t(i)].href); },
                    .padding = {0, 0, 0, 88}},
                   [](ui::BuildContext&, int) { return ui::Divider(); }));
}

// The pan positions and row rectangles share one coordinate space, while Positioned counts from
// the page's corner. So the page's origin is subtracted: a band starting at y 156 on a page whose
// top is at 56 is placed at 100.
ui::WidgetPtr BrowseState::band(ui::BuildContext& context) const {
  if (!bandStart_ || !bandEnd_) return ui::SizedBox();
  const auto accent = ui::Theme::of(context).colorScheme.primary;
  const ui::Rect area = spanning(*bandStart_, *bandEnd_);
  ui::Offset origin;
  if (auto page = context.rect()) origin = {page->x, page->y};
  return ui::Positioned(
      {.child =
           ui::Box({.color = accent.withOpacity(0.18), .borderWidth = 1, .borderColor = accent}),
       .left = area.x - origin.x,
       .top = area.y - origin.y,
       .width = area.width,
       .height = area.height});
}

ui::WidgetPtr BrowseState::build(ui::BuildContext& context) {
  const auto& t = *ui::Localizations::of<AppLocalizations>(context);
  auto content =
      ui::GestureDetector({.child = body(context),
                           .onSecondaryTap =
                               [this](ui::Offset at) {
                                 // A right click on a row belongs to that row's own menu.
                                 if (!rowAt(at)) showEmptyAreaMenu(at);
                               },
                           .onPanStart = [this](ui::Offset at) { onBandStart(at); },
                           .onPanUpdate = [this](ui::Offset at, ui::Offset) { onBandUpdate(at); },
                           .onPanEnd = [this](ui::Offset) { onBandEnd(); },
                           .mouseOnlyPan = true});
  auto dropped = FileDropTarget(
      [owner = ui::SafeContext(context), this](std::vector<std::string> paths) {
        return onDropFiles(owner, std::move(paths));
      },
      ui::Stack(
          {.children = {ui::PositionedFill(std::move(content)), band(context)}, .expand = true}));
  ui::WidgetPtr fab;
  // Uploading by button is offered just outside selection mode.
  if (!selecting_) {
    fab = ui::FloatingActionButton(
        {.onPressed =
             [this] { ui::spawnFor(*this, [this](ui::SafeContext c) { return uploadFiles(c); }); },
         .icon = ui::Icon({.name = "add"}),
         .tooltip = t.wcUploadFile(),
         .key = ui::Key("wd-upload")});
  }
  auto page = ui::Scaffold(
      {.appBar = selecting_ ? selectionBar(context) : normalBar(context),
       .body = ui::focus({.child = std::move(dropped), .focusNode = &focus_, .autofocus = true}),
       .floatingActionButton = std::move(fab),
       .key = ui::Key("page:webdav-browse")});
  // Back may leave the screen only from the first folder with no selection mode active. Otherwise
  // the pop is refused and the handler below undoes one step: with two folders on the stack and a
  // selection, the first Back clears the selection, the second goes up and the third leaves.
  const bool atRoot = stack_.size() < 2 && !selecting_;
  return ui::PopScope(
      {.child = std::move(page), .canPop = atRoot, .onPopInvoked = [this](bool didPop) {
         // The screen is already being left, so there is no step to undo.
         if (didPop) return;
         if (selecting_) return clearSelection();
         goUp();
       }});
}

std::unique_ptr<ui::StateBase> BrowseScreen::createState() const {
  return std::make_unique<BrowseState>();
}

ui::WidgetPtr WebDavBrowseScreen(WebDavConnection connection) {
  return std::make_shared<BrowseScreen>(std::move(connection));
}

}  // namespace app
