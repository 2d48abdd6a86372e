/*
 * Keeps what the page knows between builds: the path of folders, the entries of the folder on
 * show, the selection and the band drawn over the rows. The path is a stack of hrefs, with the
 * connection's root at the bottom and the folder on show on top. Transfers read that top to build
 * the address of an upload or a new folder, and call load() after a change on the server so that
 * the entries match it again.
 */
#pragma once

// The remote browser's state, shared by its listing and selection (webdav_browse_screen.cc)
// and its transfers (webdav_browse_transfers.cc).

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/webdav/webdav_client.h"
#include "app/features/webdav/webdav_connection.h"
#include "ui/focus/focus_node.h"
#include "ui/render/geometry.h"
#include "ui/screen/safe_context.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/key.h"

namespace app {

class BrowseScreen : public ui::ConsumerStatefulWidget {
 public:
  explicit BrowseScreen(WebDavConnection connection) : connection(std::move(connection)) {}
  std::unique_ptr<ui::StateBase> createState() const override;

  WebDavConnection connection;
};

// Running totals of a size walk, which adds to them while the dialog holds the same object.
// Folders are not counted in files; an entry without a known size adds 0 bytes but still counts as
// a file.
struct RemoteSize {
  std::int64_t bytes = 0;
  std::int64_t files = 0;
};

class BrowseState : public ui::ConsumerState<BrowseScreen> {
 public:
  void initState() override;
  void dispose() override;
  ui::WidgetPtr build(ui::BuildContext& context) override;

 private:
  // Listing and moving between folders.
  ui::Task<void> load();
  void reload();
  // The stack must hold at least the root when this is called. Names are appended straight to the
  // result, so the hrefs on the stack have to end in a slash.
  const std::string& current() const { return stack_.back(); }
  void openDir(const WebDavEntry& entry);
  bool goUp();
  void onEntryTap(const WebDavEntry& entry);
  void openFile(const WebDavEntry& entry);
  void openMediaGallery(const WebDavEntry& entry);

  // Selection.
  void startSelection(const WebDavEntry& entry);
  void toggleSelect(const WebDavEntry& entry);
  void clearSelection();
  bool selectionHasFile() const;
  // Saving takes folders as well; sharing passes true, since it hands over single files.
  std::vector<WebDavEntry> selectedEntries(bool filesOnly = false) const;
  ui::KeyResult onListKey(const ui::KeyEvent& event);
  void onBandStart(ui::Offset position);
  void onBandUpdate(ui::Offset position);
  void onBandEnd();
  std::vector<std::pair<int, ui::Rect>> rowRects() const;
  std::optional<int> rowAt(ui::Offset point) const;
  ui::GlobalKey& keyFor(int index);
  void showEntryMenu(const WebDavEntry& entry, ui::Offset position);
  void showEmptyAreaMenu(ui::Offset position);

  // The page.
  ui::WidgetPtr normalBar(ui::BuildContext& context);
  ui::WidgetPtr selectionBar(ui::BuildContext& context);
  ui::WidgetPtr body(ui::BuildContext& context);
  ui::WidgetPtr tile(ui::BuildContext& context, int index);
  ui::WidgetPtr band(ui::BuildContext& context) const;

  // Transfers (webdav_browse_transfers.cc).
  ui::Task<std::optional<std::filesystem::path>> download(ui::SafeContext c, WebDavEntry entry);
  // Transfers take the entry by value because a coroutine runs on after its caller returns, and a
  // reload may replace entries_ meanwhile.
  ui::Task<void> downloadAndOpen(ui::SafeContext c, WebDavEntry entry);
  ui::WidgetPtr dragOut(const WebDavEntry& entry, ui::WidgetPtr row);
  ui::Task<std::optional<std::string>> downloadForDrag(ui::SafeContext c, WebDavEntry entry);
  ui::Task<std::optional<std::string>> chooseDestination(ui::SafeContext c);
  ui::Task<void> saveSelected(ui::SafeContext c);
  // Gives the number of files saved. Depth is 0 for a selected entry and grows by one for each
  // folder below it.
  ui::Task<std::int64_t> saveEntryTo(WebDavEntry entry, std::filesystem::path folder, int depth);
  ui::Task<void> shareSelected(ui::SafeContext c);
  ui::Task<void> uploadFiles(ui::SafeContext c);
  ui::Task<void> onDropFiles(ui::SafeContext c, std::vector<std::string> paths);
  void pasteFromClipboard();
  ui::Task<void> pasteFromClipboardNow(ui::SafeContext c);
  ui::Task<void> moveEntry(ui::SafeContext c, WebDavEntry entry);
  // Gives the href of the chosen folder, or nothing when the dialog is dismissed.
  ui::Task<std::optional<std::string>> pickRemoteDir(ui::SafeContext c);
  ui::Task<void> newFolder(ui::SafeContext c);
  ui::Task<void> deleteEntries(ui::SafeContext c, std::vector<WebDavEntry> entries);
  ui::Task<void> showRemoteSize(ui::SafeContext c, WebDavEntry entry);
  ui::Task<void> computeRemoteSize(WebDavEntry entry, std::shared_ptr<RemoteSize> total,
                                   std::shared_ptr<bool> stop);
  // The totals and the stop flag are shared pointers, so a walk still waiting for a reply can
  // touch them after the dialog has gone.
  ui::Task<void> walk(std::string folder, std::shared_ptr<RemoteSize> total,
                      std::shared_ptr<bool> stop, int depth);
  // Lets upload errors through; the callers decide whether to report or skip them.
  ui::Task<void> uploadTo(std::filesystem::path local, std::string name);
  void setBusy(bool busy);

  // Shared, because the folder picker's dialog keeps its own hold on the client.
  std::shared_ptr<WebDavDavClient> client_;
  std::vector<std::string> stack_;
  std::vector<WebDavEntry> entries_;
  bool loading_ = true;
  std::optional<std::string> error_;
  bool busy_ = false;
  bool selecting_ = false;
  std::set<std::string> selected_;
  std::map<int, std::unique_ptr<ui::GlobalKey>> rowKeys_;
  std::optional<ui::Offset> bandStart_, bandEnd_;
  std::uint64_t loads_ = 0;
  ui::FocusNode focus_{"webdav-browse"};
};

// The failure's own text when the server gave one, else the fallback.
std::string failureText(const std::exception& error, const std::string& fallback);

}  // namespace app
