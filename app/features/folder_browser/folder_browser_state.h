/*
 * Declares the one state object whose methods are spread over several source files. The path on
 * screen, its entries and the selection are shared by all of them, and reload() is where a new
 * listing replaces the old one. build() picks the title bar by select mode and leaves the content
 * to body() and listing(). Operations started from the interface go through run(), which ties them
 * to this screen. Calls belong on the UI loop, as no member is guarded by a lock.
 */
#pragma once

// The folder browser's state, shared by the files of the screen: listing and watching, the
// title bars and menus, and the file operations.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/features/folder_browser/folder_browser_screen.h"
#include "app/features/folder_browser/folder_listing.h"
#include "app/features/folder_browser/folder_selection.h"
#include "ui/loop/time.h"
#include "ui/screen/safe_context.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/scroll.h"

namespace platform {
// Only declared here, which is enough for the unique_ptr member as long as the constructor and
// destructor are defined where the type is complete.
class FolderWatch;
}

namespace app {

class AppLocalizations;
struct AppBackHandlerSlot;
class FileServerController;
struct FileServerState;

class FolderBrowserState : public ui::ConsumerState<FolderBrowserScreen> {
 public:
  FolderBrowserState();
  // Defined in the source file that includes the watch's header; a destructor generated here could
  // not delete a FolderWatch.
  ~FolderBrowserState() override;

  void initState() override;
  void didChangeDependencies() override;
  void dispose() override;
  ui::WidgetPtr build(ui::BuildContext& context) override;

 private:
  // Listing and watching.
  ui::Task<void> init();
  // silent keeps the list on screen and the surviving selection, as suits changes found on disk.
  // The defaults suit a user's own refresh.
  ui::Task<void> reload(bool silent = false, bool syncForce = false);
  void openDir(std::string path);
  void goUp();
  // True also when no root is set.
  bool atRoot() const;
  bool inTrash() const;
  // Tells the app whether the back press was used here.
  bool onBack();
  ui::Task<void> onSlotChanged();
  void watchDir();
  ui::Task<void> startDirPolling(std::string path);
  ui::Task<void> pollDir(std::string path);
  // Called at the start of every build, which subscribes the screen to the slot, the root and the
  // reset tick.
  void checkResetAndSlot(ui::BuildContext& context);
  bool showHidden();
  std::shared_ptr<FileServerController> controller();

  // Body.
  ui::WidgetPtr body(ui::BuildContext& context, const FileServerState& state);
  ui::WidgetPtr listing(ui::BuildContext& context, const FileServerState& state);
  ui::WidgetPtr row(ui::BuildContext& context, const FbEntry& entry, bool shared);
  ui::WidgetPtr tile(ui::BuildContext& context, const FbEntry& entry, bool shared);
  ui::WidgetPtr thumbnail(ui::BuildContext& context, const FbEntry& entry);
  ui::WidgetPtr subtitle(const AppLocalizations& t, const FbEntry& entry);
  ui::WidgetPtr dragOut(const FbEntry& entry, ui::WidgetPtr child);
  ui::WidgetPtr bandOverlay(ui::BuildContext& context);
  // Computed on first use and cached until the next listing; empty when there is no value to show.
  std::optional<std::int64_t> measure(const FbEntry& entry);
  void onEntryTap(const FbEntry& entry);
  void openEntry(const FbEntry& entry);
  void openFileViewer(const FbEntry& entry);
  // True only when the file is really gone; exceptions while deleting turn into false.
  ui::Task<bool> viewerDelete(std::string path);

  // Selection, title bars, keys and menus.
  ui::WidgetPtr normalAppBar(ui::BuildContext& context, const AppLocalizations& t);
  ui::WidgetPtr selectionAppBar(ui::BuildContext& context, const AppLocalizations& t);
  ui::WidgetPtr entryMenu(const FbEntry& entry, bool dense);
  void toggleView();
  void clearSelection();
  void toggleSelect(const std::string& path);
  std::optional<FbEntry> singleSelectedEntry() const;
  std::optional<std::string> listedPath(int index) const;
  EntryRects tileRects() const;
  void onBandStart(ui::Offset point);
  void onBandUpdate(ui::Offset point);
  void onBandEnd();
  void onLongPressStart(ui::Offset point);
  void onLongPressMove(ui::Offset point);
  void onLongPressEnd(ui::Offset point);
  bool onListKey(const ui::KeyEvent& event);
  void showEntryContextMenu(FbEntry entry, ui::Offset point);
  void showSelectedContextMenu(ui::Offset point);
  void showEmptyAreaMenu(ui::Offset point);
  void onEntryMenuSelected(const FbEntry& entry, const std::string& value);
  void onSelectedAction(const std::string& value, const std::optional<FbEntry>& single);
  bool isShared(const std::string& path);

  // Operations.
  void snack(const ui::SafeContext& c, const std::string& text);
  ui::Task<std::optional<std::string>> promptName(ui::SafeContext c, std::string title,
                                                  std::string label, std::string initial);
  ui::Task<bool> trashAndMark(std::string path);
  // The coroutines take entries and paths by value: a reload replaces entries_ while they are
  // suspended, and a reference into it would dangle.
  ui::Task<void> openInSystem(ui::SafeContext c, FbEntry entry);
  ui::Task<void> showSize(ui::SafeContext c, FbEntry entry);
  ui::Task<void> copyEntry(ui::SafeContext c, FbEntry entry);
  ui::Task<void> moveEntry(ui::SafeContext c, FbEntry entry);
  ui::Task<void> rename(ui::SafeContext c, FbEntry entry);
  ui::Task<void> deleteEntry(ui::SafeContext c, FbEntry entry);
  ui::Task<void> restore(ui::SafeContext c, FbEntry entry);
  ui::Task<void> deleteForever(ui::SafeContext c, FbEntry entry);
  ui::Task<void> transferSelected(ui::SafeContext c, bool move);
  ui::Task<void> shareSelected(ui::SafeContext c);
  ui::Task<void> deleteSelected(ui::SafeContext c);
  ui::Task<void> restoreSelected(ui::SafeContext c);
  ui::Task<void> deleteForeverSelected(ui::SafeContext c);
  ui::Task<void> copySelectedToClipboard(ui::SafeContext c);
  ui::Task<void> pasteHere(ui::SafeContext c);
  ui::Task<int> pasteHereNow(ui::SafeContext c);
  ui::Task<void> newFolder(ui::SafeContext c);
  ui::Task<void> onDropFiles(ui::SafeContext c, std::vector<std::string> paths);
  ui::Task<void> addFiles(ui::SafeContext c);
  ui::Task<void> openCurrentDirInOs(ui::SafeContext c);
  ui::Task<void> createDesktopShortcut(ui::SafeContext c);
  ui::Task<void> stopSharing(ui::SafeContext c, std::string path);
  // Runs an operation owned by this screen.
  template <class Op>
  void run(Op op) {
    ui::spawnFor(*this, std::move(op));
  }

  // Shared with the rest of the app; whoever wrote last owns the handler in it.
  std::shared_ptr<AppBackHandlerSlot> backSlot_;
  std::function<bool()> backHandler_;
  std::string rootPath_;
  // Equal to rootPath_ at the start and after a change of slot. Reloads compare against it to drop
  // a listing of a folder already left.
  std::string currentPath_;
  std::vector<FbEntry> entries_;
  // Keyed by entry path. An empty value is a remembered result as well, distinct from a path not
  // measured yet.
  std::map<std::string, std::optional<std::int64_t>> measures_;
  // Starts true, so the spinner shows until the first listing, including while a default root is
  // being set up.
  bool loading_ = true;
  bool grid_ = true;
  FbSelection selection_;
  // The slot and tick last acted upon; checkResetAndSlot() compares them with the current values.
  std::string knownSlotId_;
  int knownResetTick_ = 0;
  // Null when the watch could not be set up; the poll then works alone.
  std::unique_ptr<platform::FolderWatch> dirWatch_;
  ui::Timer debounce_;
  ui::Timer pollTimer_;
  ui::Timer syncKickTimer_;
  // The folder that the watch and poll belong to. Poll rounds stop when it no longer matches the
  // path they were started for.
  std::string watchedDir_;
  // The folder's signature at the last poll; a different one triggers a silent reload.
  std::string lastDirSig_;
  // Set from a poll tick until its reload has ended, so rounds do not overlap.
  bool pollBusy_ = false;
  // Handed by pointer to whichever of grid and list is shown.
  ui::ScrollController scroll_;
  std::optional<ui::Offset> longPressPoint_;
};

}  // namespace app
