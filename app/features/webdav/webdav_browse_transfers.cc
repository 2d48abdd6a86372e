// The remote browser's transfers between the server and this machine, and its changes on the
// server. Downloads land in the app's private temporary folder or, when saved, under free
// names in the chosen folder: nothing local is ever replaced.

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/core/util/clipboard_to_file.h"
#include "app/core/util/free_name.h"
#include "app/core/util/private_temp.h"
#include "app/core/util/text.h"
#include "app/core/util/user_dirs.h"
#include "app/core/util/uuid.h"
#include "app/core/webdav/webdav_client_uri.h"
#include "app/features/fileserver/viewers/desktop_handoff.h"
#include "app/features/fileserver/viewers/file_drag_drop.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/webdav/remote_names.h"
#include "app/features/webdav/snack.h"
#include "app/features/webdav/webdav_browse_state.h"
#include "app/l10n/app_localizations.h"
#include "platform/settings/settings_store.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/overlay/dialogs.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/text.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// Downloads into a hidden name in the folder first, so that only a complete file takes a
// free name there, by a rename on the same file system.
ui::Task<fs::path> downloadToFreeName(WebDavDavClient& client, std::string href, fs::path folder,
                                      std::string name) {
  // The folder is made on first use, and one that exists is left as it is. The client comes by
  // reference, so the caller has to keep it alive until this task ends.
  fs::create_directories(folder);
  // For "a.txt" this gives ".a.txt.<uuid>.download". The random part keeps two downloads of the
  // same name from writing into one file.
  const fs::path partial = folder / ("." + name + "." + randomUuid() + ".download");
  co_await client.download(std::move(href), partial);
  // The free name is chosen after the download, when the file is ready to take it, so a name that
  // was taken in the meantime is avoided as well.
  auto placed = moveToFreeName(folder, name, partial);
  if (!placed) {
    // The removal reports into an error code, so that a failure here cannot replace the error
    // thrown below.
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw std::runtime_error("the file could not be placed");
  }
  // The path may differ from the wanted name, for example "single (2).txt" for "single.txt", so
  // callers must use this result and not build the path themselves.
  co_return *placed;
}

// A missing or unreadable path answers false instead of throwing. Folders answer false too, which
// is how drops and pastes leave them out.
bool isFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// "/tmp/a b.txt" gives "a b.txt", and a path without a slash is returned whole.
std::string lastSegment(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "Calculating…" until the walk ends, then its totals.
class SizeDialog : public ui::StatefulWidget {
 public:
  SizeDialog(WebDavEntry entry, std::shared_ptr<RemoteSize> total, ui::Future<void> walking,
             ui::Close<bool> close)
      : entry(std::move(entry)),
        total(std::move(total)),
        walking(std::move(walking)),
        close(std::move(close)) {}
  std::unique_ptr<ui::StateBase> createState() const override;

  WebDavEntry entry;
  // The same object the walk adds to, so the final numbers are here without being passed back.
  std::shared_ptr<RemoteSize> total;
  ui::Future<void> walking;
  ui::Close<bool> close;
};

class SizeDialogState : public ui::State<SizeDialog> {
 public:
  void initState() override {
    // Waits for the walk and then rebuilds once. The walk swallows listing errors, so a folder
    // that cannot be read still brings the dialog to its totals.
    ui::spawnFor(*this, [this](ui::SafeContext) -> ui::Task<void> {
      // The future is copied into the coroutine, so the wait does not depend on the widget staying
      // the same.
      auto walking = widget().walking;
      co_await walking;
      setState([this] { known_ = true; });
    });
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    const auto& entry = widget().entry;
    const auto& total = *widget().total;
    // Totals still growing are not shown. A folder also gets its number of files, while for a file
    // the size is enough.
    std::string text = !known_ ? t.fbSizeCalculating()
                       : entry.isDir
                           ? t.fbFolderSizeValue(formatRemoteSize(total.bytes), total.files)
                           : t.fbSizeValue(formatRemoteSize(total.bytes));
    auto close = widget().close;
    return ui::AlertDialog({.title = ui::Text(entry.name, {.maxLines = 2, .ellipsis = true}),
                            .content = ui::Text(text, {.key = ui::Key("wd-size-text")}),
                            .actions = {ui::TextButton({.onPressed = [close] { close(true); },
                                                        .child = ui::Text("OK"),
                                                        .key = ui::Key("wd-size-ok")})}});
  }

 private:
  bool known_ = false;
};

// Stands after SizeDialogState because creating one needs the complete class.
std::unique_ptr<ui::StateBase> SizeDialog::createState() const {
  return std::make_unique<SizeDialogState>();
}

// The folders of the server from its root down, one level at a time, each listed as it is
// entered.
class RemoteDirPicker : public ui::StatefulWidget {
 public:
  RemoteDirPicker(std::shared_ptr<WebDavDavClient> client, std::string root,
                  ui::Close<std::string> close)
      : client(std::move(client)), root(std::move(root)), close(std::move(close)) {}
  std::unique_ptr<ui::StateBase> createState() const override;

  std::shared_ptr<WebDavDavClient> client;
  std::string root;
  ui::Close<std::string> close;
};

class RemoteDirPickerState : public ui::State<RemoteDirPicker> {
 public:
  void initState() override {
    // The first element is the root and stays for the picker's whole life; the last one is the
    // folder on show.
    path_ = {widget().root};
    list();
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    ui::Widgets rows;
    // At the root there is no way up. Hiding the row there also keeps go() from emptying path_,
    // which the code below reads with back().
    if (path_.size() >= 2) {
      rows.push_back(ui::ListTile({.leading = ui::Icon({.name = "arrow_upward"}),
                                   .title = ui::Text("…"),
                                   .onTap = [this] { go(std::nullopt); },
                                   .dense = true,
                                   .key = ui::Key("wd-pick-up")}));
    }
    rows.push_back(ui::Expanded(folders()));
    auto close = widget().close;
    // The confirm button captures the folder on show at this build. go() rebuilds the dialog after
    // changing the path, so the button follows each step, even while the new listing is still
    // loading.
    return ui::AlertDialog(
        {.title = ui::Text(t.fbMoveTo()),
         .content = ui::SizedBox(ui::infinity, 320.0, ui::Column(std::move(rows))),
         .actions = {ui::TextButton({.onPressed = [close] { close.dismiss(); },
                                     .child = ui::Text(t.miscCancel())}),
                     ui::FilledButton({.onPressed = [close, here = path_.back()] { close(here); },
                                       .child = ui::Text(t.fbMoveHere()),
                                       .key = ui::Key("wd-move-here")})}});
  }

 private:
  ui::WidgetPtr folders() {
    // No listing means that the reply has not come, and a spinner is shown; an empty one means
    // that there are no folders, and a dash is shown.
    if (!listing_) return ui::Center(ui::CircularProgressIndicator());
    ui::Widgets rows;
    for (const auto& entry : *listing_) {
      // Files cannot be a destination. A server may list the folder itself among its contents, and
      // the slash is added before comparing so that "/Dest" and "/Dest/" count as the same folder.
      if (!entry.isDir || withTrailingSlash(entry.href) == path_.back()) continue;
      rows.push_back(ui::ListTile({.leading = ui::Icon({.name = "folder"}),
                                   .title = ui::Text(entry.name, {.maxLines = 1, .ellipsis = true}),
                                   .trailing = ui::Icon({.name = "chevron_right"}),
                                   .onTap = [this, href = entry.href] { go(href); },
                                   .dense = true,
                                   .key = ui::Key("wd-pick:" + entry.name)}));
    }
    if (rows.empty()) return ui::Center(ui::Text("—"));
    return ui::ListViewOf(std::move(rows));
  }

  // Into a folder, or up one with none.
  void go(std::optional<std::string> href) {
    // The old listing is dropped together with the path change. Its rows would otherwise stay
    // tappable and push a folder that does not lie under the new path.
    setState([&] {
      // Hrefs go onto the path with a slash at the end, as "/Dest/", which is the form that
      // folders() compares with.
      href ? path_.push_back(withTrailingSlash(*href)) : path_.pop_back();
      listing_.reset();
    });
    list();
  }

  void list() {
    // Remembers which folder was asked for, because the path can change before the reply arrives.
    ui::spawnFor(*this, [this, folder = path_.back()](ui::SafeContext) -> ui::Task<void> {
      try {
        auto listing = widget().client->list(folder);
        auto entries = co_await std::move(listing);
        // A late reply is dropped when the user has moved on: after entering a folder and going
        // straight up again, that folder's entries must not appear under its parent.
        if (path_.back() == folder) setState([&] { listing_ = std::move(entries); });
      } catch (const std::exception&) {
        // The spinner stays: there is nothing to pick from here.
      }
    });
  }

  std::vector<std::string> path_;
  std::optional<std::vector<WebDavEntry>> listing_;
};

std::unique_ptr<ui::StateBase> RemoteDirPicker::createState() const {
  return std::make_unique<RemoteDirPickerState>();
}

// How deep a size walk or a saved tree goes: a server that shows a folder inside itself would
// otherwise present an endless tree.
constexpr int kMaxDepth = 64;

}  // namespace

// Nothing resets the flag by itself, so a transfer that sets it has to clear it on both its normal
// and its failing way out.
void BrowseState::setBusy(bool busy) {
  setState([&] { busy_ = busy; });
}

// Fetches one file into the private folder. A failure is reported here and gives no path, so
// callers can simply stop without a message of their own.
ui::Task<std::optional<fs::path>> BrowseState::download(ui::SafeContext c, WebDavEntry entry) {
  setBusy(true);
  try {
    // The name comes from the server, so it goes through safeLocalName before it becomes part of a
    // local path.
    auto fetching = downloadToFreeName(*client_, entry.href, privateTempDir() / "webdav_dl",
                                       safeLocalName(entry.name));
    auto path = co_await std::move(fetching);
    setBusy(false);
    co_return path;
  } catch (const std::exception& e) {
    // Cleared before the message, so the page is usable again when the user reads it.
    setBusy(false);
    snack(c, failureText(e, c.texts<AppLocalizations>().wcDownloadFailed()));
  }
  co_return std::nullopt;
}

// The same download as for opening, with the path turned into the text that the drag source
// expects.
ui::Task<std::optional<std::string>> BrowseState::downloadForDrag(ui::SafeContext c,
                                                                  WebDavEntry entry) {
  auto fetching = download(c, std::move(entry));
  auto path = co_await std::move(fetching);
  co_return path ? std::optional(path->string()) : std::nullopt;
}

ui::Task<void> BrowseState::downloadAndOpen(ui::SafeContext c, WebDavEntry entry) {
  auto fetching = download(c, std::move(entry));
  auto path = co_await std::move(fetching);
  // The user has already been told why, so a second message would be noise.
  if (!path) co_return;
  try {
    auto opening = c.read(desktopHandoffProvider)->open(fileUri(path->string()));
    co_await std::move(opening);
  } catch (const std::exception&) {
    snack(c, c.texts<AppLocalizations>().wcDownloadFailed());
  }
}

ui::WidgetPtr BrowseState::dragOut(const WebDavEntry& entry, ui::WidgetPtr row) {
  // A folder has no single file to hand over, so its row stays a plain one.
  if (entry.isDir) return row;
  // The download sits in a callback, so building the row fetches nothing. The entry is copied into
  // it because the reference passed in may be gone by the time a drag begins. While selecting,
  // dragging is switched off.
  return FileDragSource(
      {.pathProvider = [this, entry] { return downloadForDrag(ui::SafeContext(context()), entry); },
       .suggestedName = entry.name,
       .content = std::move(row),
       .enabled = !selecting_});
}

// Gives a local folder. A dismissed sheet, a cancelled chooser and a chooser that fails all give
// nothing, and the caller then quietly stops.
ui::Task<std::optional<std::string>> BrowseState::chooseDestination(ui::SafeContext c) {
  // Read once, so the path shown in the sheet is exactly the one returned when it is picked.
  const std::string downloads = userDownloadDir().string();
  enum class Where { downloads, other };
  auto sheet = c.showModalBottomSheet<Where>(
      [downloads](ui::BuildContext& context, const ui::Close<Where>& close) -> ui::WidgetPtr {
        const auto& t = *ui::Localizations::of<AppLocalizations>(context);
        return ui::Column(
            {.children = {ui::Padding({16, 16, 16, 8}, ui::Text(t.wcSaveWhere())),
                          ui::ListTile(
                              {.leading = ui::Icon({.name = "download"}),
                               .title = ui::Text(t.wcSaveDownloads()),
                               .subtitle = ui::Text(downloads, {.maxLines = 1, .ellipsis = true}),
                               .onTap = [close] { close(Where::downloads); },
                               .key = ui::Key("wd-save-downloads")}),
                          ui::ListTile({.leading = ui::Icon({.name = "folder_open"}),
                                        .title = ui::Text(t.wcSaveChoose()),
                                        .onTap = [close] { close(Where::other); },
                                        .key = ui::Key("wd-save-other")})},
             .mainAxisSize = ui::MainAxisSize::min});
      });
  auto where = co_await std::move(sheet);
  if (!where) co_return std::nullopt;
  if (*where == Where::downloads) co_return downloads;
  // The desktop's chooser picks files: the folder of the chosen file is the destination.
  try {
    auto choosing =
        c.read(fileChooserProvider)->openFile(c.texts<AppLocalizations>().wcSaveChoose());
    auto chosen = co_await std::move(choosing);
    if (!chosen) co_return std::nullopt;
    // Choosing "/srv/pics/a.png" gives "/srv/pics"; the file itself is not touched.
    co_return fs::path(*chosen).parent_path().string();
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

ui::Task<void> BrowseState::saveSelected(ui::SafeContext c) {
  // Copied before the sheet opens, so a later change of the selection does not alter what is
  // saved.
  auto chosen = selectedEntries();
  if (chosen.empty()) co_return;
  auto asking = chooseDestination(c);
  auto destination = co_await std::move(asking);
  if (!destination) co_return;
  const auto& t = c.texts<AppLocalizations>();
  setBusy(true);
  std::int64_t count = 0;
  // The first failure ends the whole save. Files already placed stay, and the selection is kept so
  // that the user can try again; a second try puts new copies under free names beside the first
  // ones.
  try {
    fs::create_directories(*destination);
    for (const auto& entry : chosen) {
      auto saving = saveEntryTo(entry, *destination, 0);
      count += co_await std::move(saving);
    }
  } catch (const std::exception& e) {
    setBusy(false);
    snack(c, failureText(e, t.wcSaveFailed()));
    co_return;
  }
  setBusy(false);
  // Selection mode ends only after full success.
  clearSelection();
  snack(c, t.wcSavedN(count));
}

// Saves a file, or a folder with everything below it, and returns the number of files. The
// recursion finishes one child before it starts the next.
ui::Task<std::int64_t> BrowseState::saveEntryTo(WebDavEntry entry, fs::path folder, int depth) {
  if (!entry.isDir) {
    co_await downloadToFreeName(*client_, entry.href, folder, safeLocalName(entry.name));
    co_return 1;
  }
  // Depths 0 to 63 are made and depth 64 throws. The size walk just stops there, but a save must
  // not report success for a tree it has cut short. Files are handled above, so the bound applies
  // to folders.
  if (depth >= kMaxDepth) throw std::runtime_error("the folder tree is too deep");
  const fs::path inner = folder / safeLocalName(entry.name);
  // A local folder that already exists is used as it is, so a tree saved twice is merged into it,
  // with free names for the files.
  fs::create_directories(inner);
  auto listing = client_->list(entry.href);
  std::int64_t count = 0;
  // For "/Tree/", the child "/Tree/a.txt" is longer and starts with the folder's href, so it is
  // taken; "/Tree/" itself and "/" are too short and are skipped.
  for (auto& child : co_await std::move(listing)) {
    // Only what lies below: a listing that names the folder or its parents again is no tree.
    if (child.href.size() <= entry.href.size() || !child.href.starts_with(entry.href)) continue;
    // An error from any level passes straight up through here and ends the save in saveSelected.
    count += co_await saveEntryTo(std::move(child), inner, depth + 1);
  }
  co_return count;
}

ui::Task<void> BrowseState::shareSelected(ui::SafeContext c) {
  // Folders are left out, so a selection of nothing but folders ends here without a word.
  auto chosen = selectedEntries(true);
  if (chosen.empty()) co_return;
  const auto& t = c.texts<AppLocalizations>();
  setBusy(true);
  std::vector<std::string> paths;
  // The files are all fetched before anything is shared, since the desktop is given local paths in
  // one call. One failed download therefore shares nothing and keeps the selection.
  try {
    for (const auto& entry : chosen) {
      auto fetching = downloadToFreeName(*client_, entry.href, privateTempDir() / "webdav_share",
                                         safeLocalName(entry.name));
      paths.push_back((co_await std::move(fetching)).string());
    }
  } catch (const std::exception& e) {
    setBusy(false);
    snack(c, failureText(e, t.wcDownloadFailed()));
    co_return;
  }
  setBusy(false);
  // The downloads have succeeded, so selection mode ends here, whatever the desktop answers to the
  // sharing.
  clearSelection();
  try {
    auto sharing = c.read(desktopHandoffProvider)->shareFiles(std::move(paths));
    co_await std::move(sharing);
  } catch (const std::exception& e) {
    // This desktop shares no files; the refusal is only logged.
    std::fprintf(stderr, "webdav: sharing files failed: %s\n", e.what());
  }
}

// Encoding the name turns "dropped #1.txt" into "dropped%20%231.txt"; a bare "#" would end the
// path of the address. The name is separate from the local path because pasted data is uploaded
// from a temporary file.
ui::Task<void> BrowseState::uploadTo(fs::path local, std::string name) {
  co_await client_->upload(current() + encodeUriComponent(name), std::move(local));
}

ui::Task<void> BrowseState::uploadFiles(ui::SafeContext c) {
  const auto& t = c.texts<AppLocalizations>();
  std::optional<std::string> chosen;
  try {
    auto choosing = c.read(fileChooserProvider)->openFile(t.wcUploadFile());
    chosen = co_await std::move(choosing);
  } catch (const std::exception&) {
    // A chooser that cannot be opened is treated like a cancelled one.
    co_return;
  }
  if (!chosen || chosen->empty()) co_return;
  try {
    co_await uploadTo(*chosen, fs::path(*chosen).filename().string());
  } catch (const std::exception& e) {
    snack(c, failureText(e, t.wcSaveFailed()));
    co_return;
  }
  // The new file shows up because the folder is listed again; nothing is added to the entries by
  // hand.
  co_await load();
}

ui::Task<void> BrowseState::onDropFiles(ui::SafeContext c, std::vector<std::string> paths) {
  int count = 0;
  try {
    for (const auto& path : paths) {
      // Folders and paths that no longer exist are passed over, and the files after them are still
      // sent.
      if (!isFile(path)) continue;
      co_await uploadTo(path, lastSegment(path));
      ++count;
    }
  } catch (const std::exception& e) {
    if (count == 0) snack(c, failureText(e, c.texts<AppLocalizations>().wcSaveFailed()));
    co_return;
  }
  // A drop of folders alone has changed nothing, so it causes no new listing.
  if (count > 0) co_await load();
}

// A plain function, so that a key handler or menu can start a paste without awaiting it.
void BrowseState::pasteFromClipboard() {
  ui::spawnFor(*this, [this](ui::SafeContext c) {
    return runClipboardPaste<void>([this, c] { return pasteFromClipboardNow(c); });
  });
}

ui::Task<void> BrowseState::pasteFromClipboardNow(ui::SafeContext c) {
  auto store = c.read(sharedPreferencesProvider);
  // Pasted pictures and text have no file format of their own, so the settings choose one, with
  // jpg and txt when nothing is stored.
  const std::string imageFormat =
      store->getString("skelvan.app.paste_image_fmt.v1").value_or("jpg");
  const std::string textFormat = store->getString("skelvan.app.paste_text_fmt.v1").value_or("txt");
  auto reading = readClipboardEntries(*c.read(clipboardProvider), imageFormat, textFormat);
  auto entries = co_await std::move(reading);
  const auto& t = c.texts<AppLocalizations>();
  if (entries.empty()) {
    snack(c, t.fbClipboardEmpty());
    co_return;
  }
  int count = 0;
  for (const auto& entry : entries) {
    try {
      // A copied file is uploaded from where it lies. Anything else exists only as bytes and needs
      // a temporary file first, because the upload reads from a path.
      if (entry.sourcePath) {
        if (!isFile(*entry.sourcePath)) continue;
        co_await uploadTo(*entry.sourcePath, lastSegment(*entry.sourcePath));
      } else {
        FreeFile bytes = createPrivateTempFile(entry.name);
        const fs::path written = bytes.path();
        if (!bytes.write(entry.bytes)) continue;
        // The error is held back so that the temporary file is removed after success and failure
        // alike, and is then thrown again for the outer handler.
        std::exception_ptr failure;
        try {
          // The server gets the clipboard entry's name, not that of the temporary file.
          co_await uploadTo(written, entry.name);
        } catch (...) {
          failure = std::current_exception();
        }
        std::error_code ignored;
        fs::remove(written, ignored);
        if (failure) std::rethrow_exception(failure);
      }
      // Reached only after a finished upload, since the skips above jump past it. Of three entries
      // with one failing, the user sees a count of 2.
      ++count;
    } catch (const std::exception&) {
      // One entry that fails is skipped without a word.
    }
  }
  // Single failures are silent, so this is where the user learns that nothing at all arrived.
  if (count == 0) {
    snack(c, t.wcSaveFailed());
    co_return;
  }
  co_await load();
  snack(c, t.fbPasted(count));
}

// Starts at the connection's root and not at the folder on show, so that a move can reach any
// folder. The dialog captures its own copies and does not refer to this state.
ui::Task<std::optional<std::string>> BrowseState::pickRemoteDir(ui::SafeContext c) {
  auto client = client_;
  const std::string root = stack_.front();
  return c.showDialog<std::string>(
      [client, root](ui::BuildContext&, const ui::Close<std::string>& close) -> ui::WidgetPtr {
        return std::make_shared<RemoteDirPicker>(client, root, close);
      });
}

ui::Task<void> BrowseState::moveEntry(ui::SafeContext c, WebDavEntry entry) {
  auto picking = pickRemoteDir(c);
  auto picked = co_await std::move(picking);
  if (!picked) co_return;
  const std::string destination = withTrailingSlash(*picked);
  const auto& t = c.texts<AppLocalizations>();
  // The slash at the end of both sides matters: "/Dest/Sub/" starts with "/Dest/" and is refused,
  // while "/Dest2/" does not and is allowed.
  if (entry.isDir && destination.starts_with(withTrailingSlash(entry.href))) {
    snack(c, t.fbMoveIntoItself());
    co_return;
  }
  const std::string target = destination + encodeUriComponent(entry.name);
  // The entry is already in the chosen folder, so there is nothing to do. The second comparison
  // covers folders, whose href may end in a slash: target "/Dest" against "/Dest/".
  if (target == entry.href || target + "/" == entry.href) co_return;
  try {
    co_await client_->move(entry.href, target);
  } catch (const WebDavException& e) {
    // 412 is the WebDAV answer when the target exists and may not be overwritten, so it gets its
    // own message; other refusals share the general one.
    snack(c, e.statusCode() == 412 ? t.fbMoveExists() : t.fbOpFailed());
    co_return;
  } catch (const std::exception&) {
    snack(c, t.fbOpFailed());
    co_return;
  }
  snack(c, t.fbMoved());
  // The selection could still refer to the entry at its old place, so it is cleared before the new
  // listing.
  clearSelection();
  co_await load();
}

ui::Task<void> BrowseState::newFolder(ui::SafeContext c) {
  auto asking = c.showDialog<std::string>([](ui::BuildContext& context,
                                             const ui::Close<std::string>& close) {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    // The text field gets a bare pointer, and the OK button's callback holds the shared one.
    // Without that capture the controller would be destroyed as soon as the dialog is built.
    auto field = std::make_shared<ui::TextEditingController>();
    return ui::AlertDialog(
        {.title = ui::Text(t.fbNewFolder()),
         .content = ui::TextField({.controller = field.get(),
                                   .label = t.fbNewFolderName(),
                                   .autofocus = true,
                                   .onSubmitted = [close](const std::string& text) { close(text); },
                                   .key = ui::Key("wd-folder-name")}),
         .actions = {ui::TextButton({.onPressed = [close] { close.dismiss(); },
                                     .child = ui::Text(t.miscCancel())}),
                     ui::FilledButton({.onPressed = [close, field] { close(field->text()); },
                                       .child = ui::Text("OK"),
                                       .key = ui::Key("wd-folder-ok")})}});
  });
  // A dismissed dialog becomes an empty name, which is ignored below like one left blank.
  std::string name = (co_await std::move(asking)).value_or("");
  // The separators go before the spaces are trimmed: "/ .. /" becomes " .. " and then "..", which
  // the check below catches. In the other order the spaces would remain and hide it.
  std::erase_if(name, [](char ch) { return ch == '/' || ch == '\\'; });
  name = std::string(trimText(name));
  // Encoding leaves dots as they are, so these two names would point at the current or the parent
  // folder instead of naming a new one.
  if (name.empty() || name == "." || name == "..") co_return;
  try {
    // The slash at the end marks the address as a folder's.
    co_await client_->mkcol(current() + encodeUriComponent(name) + "/");
  } catch (const std::exception& e) {
    snack(c, failureText(e, c.texts<AppLocalizations>().wcSaveFailed()));
    co_return;
  }
  co_await load();
}

ui::Task<void> BrowseState::deleteEntries(ui::SafeContext c, std::vector<WebDavEntry> entries) {
  if (entries.empty()) co_return;
  const auto& t = c.texts<AppLocalizations>();
  // Several entries are asked about by number, a single one by name, with separate wording for a
  // folder because its contents go too.
  std::string question = entries.size() > 1
                             ? t.fbDeleteSelectedConfirm(std::int64_t(entries.size()))
                         : entries[0].isDir ? t.fbDeleteFolderConfirm(entries[0].name)
                                            : t.fbDeleteConfirm(entries[0].name);
  auto sure =
      c.confirm({.title = question, .confirmLabel = t.fbDelete(), .cancelLabel = t.miscCancel()});
  if (!co_await std::move(sure)) co_return;
  int failures = 0;
  // A refused entry is counted and the loop goes on, so one locked file does not keep the others
  // from being deleted.
  for (const auto& entry : entries) {
    try {
      co_await client_->remove(entry.href);
    } catch (const std::exception&) {
      ++failures;
    }
  }
  if (failures > 0) snack(c, t.fbOpFailed());
  // Done after failures as well, because some of the entries may be gone and the page has to show
  // what is left.
  clearSelection();
  co_await load();
}

ui::Task<void> BrowseState::showRemoteSize(ui::SafeContext c, WebDavEntry entry) {
  auto total = std::make_shared<RemoteSize>();
  auto stop = std::make_shared<bool>(false);
  // The walk starts before the dialog opens and runs beside it. Both hold the same totals, and the
  // dialog waits on a copy of this future.
  auto walking = ui::start(computeRemoteSize(entry, total, stop));
  auto dialog = c.showDialog<bool>(
      [entry, total, walking](ui::BuildContext&, const ui::Close<bool>& close) -> ui::WidgetPtr {
        return std::make_shared<SizeDialog>(entry, total, walking, close);
      });
  // However the dialog closes, the flag is set after it. A request already under way still
  // finishes, and the walk ends at its next check.
  co_await std::move(dialog);
  *stop = true;
}

ui::Task<void> BrowseState::computeRemoteSize(WebDavEntry entry, std::shared_ptr<RemoteSize> total,
                                              std::shared_ptr<bool> stop) {
  // The size of a file came with the listing, so no request is needed.
  if (!entry.isDir) {
    total->bytes = entry.size.value_or(0);
    total->files = 1;
    co_return;
  }
  // The slash makes the prefix test in walk() match what lies inside this folder and not a
  // neighbour whose name begins the same way.
  co_await walk(withTrailingSlash(entry.href), total, stop, 0);
}

// Depth first, one request at a time; only hrefs below the walked folder are followed, so a
// listing that names a folder itself or its parents cannot make the walk endless, and no
// deeper than the bound.
ui::Task<void> BrowseState::walk(std::string folder, std::shared_ptr<RemoteSize> total,
                                 std::shared_ptr<bool> stop, int depth) {
  // Depth starts at 0, so at most 64 levels are listed. Reaching the bound is no error: the totals
  // cover what was seen up to there.
  if (*stop || depth >= kMaxDepth) co_return;
  std::vector<WebDavEntry> listed;
  try {
    auto listing = client_->list(folder);
    listed = co_await std::move(listing);
  } catch (const std::exception&) {
    // A folder that cannot be listed adds nothing, and its siblings are still counted.
    co_return;
  }
  for (const auto& entry : listed) {
    // Checked again for each entry, because the walk of the previous one may have taken long
    // enough for the dialog to be closed.
    if (*stop) co_return;
    if (entry.href.size() <= folder.size() || !entry.href.starts_with(folder)) continue;
    if (entry.isDir) {
      co_await walk(withTrailingSlash(entry.href), total, stop, depth + 1);
    } else {
      // A server may leave out a file's length; the file is then counted with 0 bytes.
      total->bytes += entry.size.value_or(0);
      total->files += 1;
    }
  }
}

}  // namespace app
