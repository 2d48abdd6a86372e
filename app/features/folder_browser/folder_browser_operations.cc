// The folder browser's file operations, with their messages and reloads.

#include <filesystem>

#include "app/core/diagnostics/error_reporter.h"
#include "app/core/fileserver/file_trash.h"
#include "app/core/storage/routing_repository.h"
#include "app/core/util/clipboard_to_file.h"
#include "app/features/fileserver/active_file_server.h"
#include "app/features/fileserver/share_pick_folder.h"
#include "app/features/fileserver/viewers/desktop_handoff.h"
#include "app/features/folder_browser/file_operations.h"
#include "app/features/folder_browser/folder_browser_state.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/l10n/app_localizations.h"
#include "platform/file_chooser/file_chooser.h"
#include "ui/loop/time.h"
#include "ui/overlay/dialogs.h"
#include "ui/overlay/message_bar.h"
#include "ui/widgets/change_notifier.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/listenable_builder.h"
#include "ui/widgets/text.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// Looks at the path itself without following a symbolic link, so a link to a folder is not a
// folder here. The error code form makes a missing or unreadable path give false instead of
// throwing.
bool isFolderAt(const std::string& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(path, error));
}

// Like isFolderAt, does not follow links: a link to a regular file gives false, and so does a
// missing path.
bool isFileAt(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(path, error));
}

}  // namespace

// Does nothing once the context is no longer mounted, which can happen while a file operation is
// awaited. The current message is hidden first, so when two calls follow each other the later text
// is the one left showing.
void FolderBrowserState::snack(const ui::SafeContext& c, const std::string& text) {
  if (!c.mounted()) return;
  c.hideMessage();
  c.showMessage(text);
}

// Returns the text exactly as typed; rename and newFolder clean it with fbSanitize before using
// it. Enter and the confirm button both close the dialog with the text, while Cancel closes it
// without a value, giving nullopt.
ui::Task<std::optional<std::string>> FolderBrowserState::promptName(ui::SafeContext c,
                                                                    std::string title,
                                                                    std::string label,
                                                                    std::string initial) {
  const auto& t = c.texts<AppLocalizations>();
  // The text field takes only a raw pointer, so the dialog's builder and its button share
  // ownership of the controller and keep it alive while they exist.
  auto field = std::make_shared<ui::TextEditingController>(std::move(initial));
  auto asked = c.showDialog<std::string>(
      [field, title, label, cancel = t.miscCancel(), create = t.fbCreate()](
          ui::BuildContext&, const ui::Close<std::string>& close) {
        return ui::AlertDialog(
            {.title = ui::Text(title),
             .content =
                 ui::TextField({.controller = field.get(),
                                .label = label,
                                .autofocus = true,
                                .onSubmitted = [close](const std::string& text) { close(text); },
                                .key = ui::Key("fb-name")}),
             .actions = {ui::TextButton({.onPressed = [close] { close.dismiss(); },
                                         .child = ui::Text(cancel),
                                         .key = ui::Key("fb-name-cancel")}),
                         ui::FilledButton({.onPressed = [close, field] { close(field->text()); },
                                           .child = ui::Text(create),
                                           .key = ui::Key("fb-name-create")})}});
      });
  co_return co_await std::move(asked);
}

// Lets an exception from the controller pass through. deleteEntry and deleteSelected catch it and
// treat it the same as a false result.
ui::Task<bool> FolderBrowserState::trashAndMark(std::string path) {
  auto deleting = controller()->deleteToTrash(std::move(path));
  co_return co_await std::move(deleting);
}

ui::Task<void> FolderBrowserState::openInSystem(ui::SafeContext c, FbEntry entry) {
  auto opening = runXdgOpen(entry.path);
  if (!co_await std::move(opening)) snack(c, c.texts<AppLocalizations>().fbOpenInSystemFailed());
}

// Opens the dialog first and fills in the size later through a shared notifier. While the notifier
// is empty the dialog shows the calculating text; once it is set, the content is rebuilt with the
// size, and for a folder with the file count too.
ui::Task<void> FolderBrowserState::showSize(ui::SafeContext c, FbEntry entry) {
  const auto& t = c.texts<AppLocalizations>();
  auto result = std::make_shared<ui::ValueNotifier<std::optional<SizeResult>>>(std::nullopt);
  auto shown =
      c.showDialog<bool>([result, entry, &t](ui::BuildContext&, const ui::Close<bool>& close) {
        return ui::AlertDialog(
            {.title = ui::Text(fbName(entry.path), {.maxLines = 2, .ellipsis = true}),
             .content = ui::listening(
                 *result,
                 [result, entry, &t](ui::BuildContext&) {
                   const auto& size = result->value();
                   if (!size) return ui::Text(t.fbSizeCalculating());
                   const std::string bytes = fmtSize(size->bytes);
                   return ui::Text(entry.isFolder() ? t.fbFolderSizeValue(bytes, int(size->files))
                                                    : t.fbSizeValue(bytes));
                 }),
             .actions = {ui::TextButton({.onPressed = [close] { close(true); },
                                         .child = ui::Text("OK"),
                                         .key = ui::Key("fb-size-ok")})}});
      });
  // The dialog shows "Calculating…" for a frame before the walk.
  co_await ui::delay(std::chrono::milliseconds(0));
  // The walk runs to its end here without suspending. Since this task shares ownership of the
  // notifier, setting the value is valid even if the dialog has already been closed.
  result->setValue(computeSize(entry.path));
  co_await std::move(shown);
}

// Puts a one-item list on the clipboard the same way copySelectedToClipboard does, and reports it
// only after the copy has finished.
ui::Task<void> FolderBrowserState::copyEntry(ui::SafeContext c, FbEntry entry) {
  auto copying = copyFilesToClipboard(*c.read(clipboardProvider), {entry.path});
  co_await std::move(copying);
  snack(c, c.texts<AppLocalizations>().fbCopied(1));
}

ui::Task<void> FolderBrowserState::moveEntry(ui::SafeContext c, FbEntry entry) {
  const auto& t = c.texts<AppLocalizations>();
  auto picking = pickShareFolder(c, {.rootPath = rootPath_,
                                     .count = 1,
                                     .showHidden = c.read(showHiddenFilesProvider),
                                     .confirmLabel = t.fbMoveHere()});
  auto chosen = co_await std::move(picking);
  // Cancelling the picker, or leaving the screen while it is open, ends here before any file has
  // been touched.
  if (!chosen || !c.mounted()) co_return;
  // Only a completed move reloads the list. Choosing the folder the entry is already in passes
  // without a message, as there is nothing to do.
  switch (moveEntryInto(entry.path, entry.isFolder(), *chosen)) {
    case MoveOutcome::intoItself:
      snack(c, t.fbMoveIntoItself());
      break;
    case MoveOutcome::sameFolder:
      break;
    case MoveOutcome::exists:
      snack(c, t.fbMoveExists());
      break;
    case MoveOutcome::moved:
      snack(c, t.fbMoved());
      co_await reload();
      break;
    case MoveOutcome::failed:
      snack(c, t.fbOpFailed());
      break;
  }
}

// Asks for a name with the present one filled in, then renames within currentPath_. A name that is
// already taken is reported to the user and the list is not reloaded.
ui::Task<void> FolderBrowserState::rename(ui::SafeContext c, FbEntry entry) {
  const auto& t = c.texts<AppLocalizations>();
  const std::string name = fbName(entry.path);
  auto asking = promptName(c, t.fbRename(), t.fbNameHint(), name);
  auto typed = co_await std::move(asking);
  if (!typed) co_return;
  const std::string wanted = fbSanitize(*typed);
  // Compared after cleaning, so input that cleans down to the old name, or to nothing, ends
  // quietly without touching the disk.
  if (wanted.empty() || wanted == name) co_return;
  switch (renameNoReplace(entry.path, fbJoin(currentPath_, wanted))) {
    case RenameOutcome::done:
      co_await reload();
      break;
    case RenameOutcome::exists:
      snack(c, t.fbMoveExists());
      break;
    case RenameOutcome::failed:
      snack(c, t.fbOpFailed());
      break;
  }
}

// Asks first, with a different question for folders and files, then moves the entry to the trash.
// The list is reloaded only after success.
ui::Task<void> FolderBrowserState::deleteEntry(ui::SafeContext c, FbEntry entry) {
  const auto& t = c.texts<AppLocalizations>();
  const std::string name = fbName(entry.path);
  auto asking = c.confirm(
      {.message = entry.isFolder() ? t.fbDeleteFolderConfirm(name) : t.fbDeleteConfirm(name),
       .confirmLabel = t.fbDelete(),
       .cancelLabel = t.miscCancel()});
  if (!co_await std::move(asking)) co_return;
  bool done = false;
  // An exception and a false result lead to the same failure message.
  try {
    done = co_await trashAndMark(entry.path);
  } catch (const std::exception&) {
    done = false;
  }
  if (!done) {
    snack(c, t.fbOpFailed());
    co_return;
  }
  co_await reload();
}

// Works on the trash belonging to rootPath_, with the controller's retention days. The list is
// reloaded whether or not the entry came back, but not if the screen has gone in the meantime.
ui::Task<void> FolderBrowserState::restore(ui::SafeContext c, FbEntry entry) {
  const auto& t = c.texts<AppLocalizations>();
  FileTrash trash(rootPath_, controller()->trashRetentionDays());
  auto restoring = trash.restore(entry.path);
  auto back = co_await std::move(restoring);
  if (!c.mounted()) co_return;
  snack(c, back ? t.fbRestored() : t.fbRestoreFailed());
  co_await reload();
}

// Deletes through deleteForGood instead of trashAndMark, so the entry does not pass through the
// trash. The list is reloaded after a failure as well.
ui::Task<void> FolderBrowserState::deleteForever(ui::SafeContext c, FbEntry entry) {
  const auto& t = c.texts<AppLocalizations>();
  auto asking = c.confirm({.message = t.fbDeleteForeverConfirm(fbName(entry.path)),
                           .confirmLabel = t.fbDeleteForever(),
                           .cancelLabel = t.miscCancel()});
  if (!co_await std::move(asking)) co_return;
  if (!deleteForGood(entry.path)) snack(c, t.fbOpFailed());
  co_await reload();
}

// Copies or moves the whole selection into one picked folder; the flag chooses the operation, the
// button label and the success message. Nothing is done without a selection or a root.
ui::Task<void> FolderBrowserState::transferSelected(ui::SafeContext c, bool move) {
  const auto& t = c.texts<AppLocalizations>();
  // A copy of the paths, so what is transferred does not depend on changes to the selection while
  // the picker is open, and clearing it later does no harm.
  const std::vector<std::string> paths = selection_.paths();
  if (paths.empty() || rootPath_.empty()) co_return;
  auto picking = pickShareFolder(c, {.rootPath = rootPath_,
                                     .count = int(paths.size()),
                                     .showHidden = c.read(showHiddenFilesProvider),
                                     .confirmLabel = move ? t.fbMoveHere() : t.fbCopy()});
  auto chosen = co_await std::move(picking);
  if (!chosen || !c.mounted()) co_return;
  const auto count = transferInto(paths, *chosen, move);
  clearSelection();
  co_await reload(false, true);
  // Both messages can be due: with three paths, two done and one failed, the failure text is shown
  // last and replaces the first.
  if (count.done > 0) snack(c, move ? t.fbMoved() : t.fbCopied(count.done));
  if (count.failed > 0) snack(c, t.fbOpFailed());
}

// Shares only the regular files in the selection. Folders are passed over, and if nothing remains
// the user is told so. The selection is kept afterwards.
ui::Task<void> FolderBrowserState::shareSelected(ui::SafeContext c) {
  std::vector<std::string> files;
  for (const auto& path : selection_.paths()) {
    if (fs::is_regular_file(path)) files.push_back(path);
  }
  if (files.empty()) {
    snack(c, c.texts<AppLocalizations>().fbNothingToShare());
    co_return;
  }
  try {
    auto sharing = c.read(desktopHandoffProvider)->shareFiles(files);
    co_await std::move(sharing);
  } catch (const std::exception& e) {
    // A failed share is only noted in the error reporter; no message appears on screen.
    ErrorReporter::note(std::string("Не удалось поделиться файлами: ") + e.what(),
                        "FolderBrowserScreen._shareSelected");
  }
}

// Asks once for the whole selection, then trashes the paths one after another. The paths are
// copied beforehand, so exactly those counted in the question are deleted.
ui::Task<void> FolderBrowserState::deleteSelected(ui::SafeContext c) {
  const auto& t = c.texts<AppLocalizations>();
  const std::vector<std::string> paths = selection_.paths();
  if (paths.empty()) co_return;
  auto asking = c.confirm({.message = t.fbDeleteSelectedConfirm(int(paths.size())),
                           .confirmLabel = t.fbDelete(),
                           .cancelLabel = t.miscCancel()});
  if (!co_await std::move(asking)) co_return;
  int failed = 0;
  for (const auto& path : paths) {
    bool done = false;
    // Caught inside the loop, so one failing path does not stop the rest: if the second of three
    // throws, the third is still trashed and failed ends at 1.
    try {
      done = co_await trashAndMark(path);
    } catch (const std::exception&) {
      done = false;
    }
    if (!done) ++failed;
  }
  // By now the files have been dealt with. Leaving the screen skips only the message, the clearing
  // and the reload.
  if (!c.mounted()) co_return;
  if (failed > 0) snack(c, t.fbOpFailed());
  clearSelection();
  co_await reload();
}

// Restores the paths one by one from a single FileTrash. One success is enough for the restored
// message: with three paths and one restored the count is 1, and only a count of 0 reports
// failure.
ui::Task<void> FolderBrowserState::restoreSelected(ui::SafeContext c) {
  const auto& t = c.texts<AppLocalizations>();
  const std::vector<std::string> paths = selection_.paths();
  if (paths.empty()) co_return;
  FileTrash trash(rootPath_, controller()->trashRetentionDays());
  int restored = 0;
  for (const auto& path : paths) {
    // A path that throws is simply not counted, and the loop goes on to the next.
    try {
      auto restoring = trash.restore(path);
      if (co_await std::move(restoring)) ++restored;
    } catch (const std::exception&) {
    }
  }
  if (!c.mounted()) co_return;
  clearSelection();
  snack(c, restored == 0 ? t.fbRestoreFailed() : t.fbRestored());
  co_await reload();
}

ui::Task<void> FolderBrowserState::deleteForeverSelected(ui::SafeContext c) {
  const auto& t = c.texts<AppLocalizations>();
  const std::vector<std::string> paths = selection_.paths();
  if (paths.empty()) co_return;
  auto asking = c.confirm({.message = t.fbDeleteForeverSelectedConfirm(int(paths.size())),
                           .confirmLabel = t.fbDeleteForever(),
                           .cancelLabel = t.miscCancel()});
  if (!co_await std::move(asking)) co_return;
  for (const auto& path : paths) {
    // Both checks look at the path without following links, so symbolic links and paths that have
    // vanished since they were selected are passed over.
    if (isFolderAt(path) || isFileAt(path)) deleteForGood(path);
  }
  if (!c.mounted()) co_return;
  clearSelection();
  co_await reload();
}

// Leaves the selection in place, so the same entries can be used for another action.
ui::Task<void> FolderBrowserState::copySelectedToClipboard(ui::SafeContext c) {
  const std::vector<std::string> paths = selection_.paths();
  if (paths.empty()) co_return;
  auto copying = copyFilesToClipboard(*c.read(clipboardProvider), paths);
  co_await std::move(copying);
  snack(c, c.texts<AppLocalizations>().fbCopied(int(paths.size())));
}

// Runs the paste through runClipboardPaste and drops the count it yields. The context is captured
// by value, so the callback holds its own copy.
ui::Task<void> FolderBrowserState::pasteHere(ui::SafeContext c) {
  auto pasting = runClipboardPaste<int>([this, c] { return pasteHereNow(c); });
  co_await std::move(pasting);
}

// Returns how many files were added to the folder. A clipboard entry either names a source file,
// which is copied, or carries bytes, which are written under the entry's own name. The repository
// supplies the formats for pasted images and text.
ui::Task<int> FolderBrowserState::pasteHereNow(ui::SafeContext c) {
  const auto& t = c.texts<AppLocalizations>();
  auto repo = c.read(routingRepositoryProvider);
  auto reading = readClipboardEntries(*c.read(clipboardProvider), repo->pasteImageFormat(),
                                      repo->pasteTextFormat());
  auto entries = co_await std::move(reading);
  if (!c.mounted()) co_return 0;
  if (entries.empty()) {
    snack(c, t.fbClipboardEmpty());
    co_return 0;
  }
  // Read after the clipboard has been fetched, so the files go to the folder open at that point.
  const std::string folder = currentPath_;
  int count = 0;
  for (const auto& entry : entries) {
    if (entry.sourcePath) {
      // A regular file passes the first test. A link to one passes the second, which follows
      // links. Folders fit neither and are skipped without a message.
      if (!isFileAt(*entry.sourcePath) && !fs::is_regular_file(*entry.sourcePath)) continue;
      if (copyFileInto(*entry.sourcePath, folder, fbName(*entry.sourcePath))) ++count;
    } else if (writeFileInto(folder, entry.name, entry.bytes)) {
      ++count;
    }
  }
  co_await reload(false, true);
  if (count > 0) snack(c, t.fbPasted(count));
  co_return count;
}

// Cancelling, or a name that is empty after cleaning, ends without creating anything.
ui::Task<void> FolderBrowserState::newFolder(ui::SafeContext c) {
  const auto& t = c.texts<AppLocalizations>();
  auto asking = promptName(c, t.fbNewFolder(), t.fbNewFolderName(), "");
  auto typed = co_await std::move(asking);
  if (!typed) co_return;
  const std::string name = fbSanitize(*typed);
  if (name.empty()) co_return;
  const bool made = makeFolder(fbJoin(currentPath_, name));
  // Reloads whether or not the folder was made; the failure message follows the reload.
  co_await reload(false, true);
  if (!made) snack(c, t.fbOpFailed());
}

// Copies dropped regular files into the current folder and skips folders. Dropping four files and
// one folder reports 4 if every copy succeeds; if nothing was copied, no message appears.
ui::Task<void> FolderBrowserState::onDropFiles(ui::SafeContext c, std::vector<std::string> paths) {
  const std::string folder = currentPath_;
  int count = 0;
  for (const auto& path : paths) {
    if (!fs::is_regular_file(path)) continue;
    if (copyFileInto(path, folder, fbName(path))) ++count;
  }
  co_await reload(false, true);
  if (count > 0) snack(c, c.texts<AppLocalizations>().fbAddedFiles(count));
}

ui::Task<void> FolderBrowserState::addFiles(ui::SafeContext c) {
  const auto& t = c.texts<AppLocalizations>();
  std::optional<std::vector<std::string>> picked;
  // A chooser that throws is treated like one the user cancelled: the method ends without a
  // message.
  try {
    auto choosing = c.read(fileChooserProvider)->openFiles(t.fbAddFiles());
    picked = co_await std::move(choosing);
  } catch (const std::exception&) {
    picked.reset();
  }
  if (!picked || picked->empty() || !c.mounted()) co_return;
  // Taken after the chooser has closed, so the files go to the folder open then.
  const std::string folder = currentPath_;
  int count = 0;
  for (const auto& path : *picked) {
    if (copyFileInto(path, folder, fbName(path))) ++count;
  }
  co_await reload(false, true);
  // Here the user picked files on purpose, so zero copies is reported as a failure, unlike in
  // onDropFiles. With some copied, the message gives the number that succeeded.
  snack(c, count == 0 ? t.fbOpFailed() : t.fbAddedFiles(count));
}

// Hands the folder to the desktop as a file URI. A refusal and an exception both end in the same
// message.
ui::Task<void> FolderBrowserState::openCurrentDirInOs(ui::SafeContext c) {
  bool opened = false;
  try {
    auto opening = c.read(desktopHandoffProvider)->open(fileUri(currentPath_));
    opened = co_await std::move(opening);
  } catch (const std::exception&) {
    opened = false;
  }
  if (!opened) snack(c, c.texts<AppLocalizations>().fbOpenFailed());
}

ui::Task<void> FolderBrowserState::createDesktopShortcut(ui::SafeContext c) {
  const auto& t = c.texts<AppLocalizations>();
  // The trailing slash is removed before the link is made. Every outcome other than failed is
  // reported as created.
  const auto made = createDesktopLink(std::string(withoutTrailingSlash(currentPath_)));
  snack(c, made == DesktopLink::failed ? t.fbOpenFailed() : t.fbShortcutCreated());
  // Nothing is awaited here, so this statement is what makes the function a coroutine that can
  // return a Task.
  co_return;
}

// Finds the share by path but removes it by its id. If the folder has no share, it ends without a
// message.
ui::Task<void> FolderBrowserState::stopSharing(ui::SafeContext c, std::string path) {
  auto share = controller()->shareForPath(path);
  if (!share) co_return;
  auto removing = controller()->removeFolderShare(share->id);
  co_await std::move(removing);
  snack(c, c.texts<AppLocalizations>().fsLinkClose());
}

}  // namespace app
