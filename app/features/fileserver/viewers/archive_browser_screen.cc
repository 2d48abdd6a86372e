/*
 * Shows an archive as folders and files and opens a tapped file with the desktop. Listing runs
 * once on a worker when the screen starts, and its result is kept whole; moving between folders
 * just changes a prefix, from which the rows are worked out again at build time. Opening a file
 * runs a second worker job that extracts it to the private temporary folder, then passes the path
 * on as a URI. Both jobs share one cancel flag with the screen, which is set on dispose.
 */
#include "app/features/fileserver/viewers/archive_browser_screen.h"

#include <atomic>
#include <memory>
#include <optional>

#include "app/core/fileserver/worker_pool.h"
#include "app/core/util/private_temp.h"
#include "app/features/fileserver/viewers/archive_listing.h"
#include "app/features/fileserver/viewers/archive_reader.h"
#include "app/features/fileserver/viewers/desktop_handoff.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/router/navigator.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

using Cancel = std::shared_ptr<std::atomic<bool>>;

class Screen : public ui::ConsumerStatefulWidget {
 public:
  Screen(std::string path, std::string title) : path(std::move(path)), title(std::move(title)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  std::string path, title;
};

class ScreenState : public ui::ConsumerState<Screen> {
 public:
  void initState() override {
    ui::spawnFor(*this, [this](ui::SafeContext) -> ui::Task<void> {
      // The job owns copies of the path and the flag pointer, so it touches neither the widget nor
      // this state while it runs on another thread.
      std::function<std::vector<ArchiveEntry>()> read = [path = widget().path, cancel = cancel_] {
        return readArchiveEntries(path, *cancel);
      };
      try {
        auto listed = onWorker(WorkerPool::shared().offLoop(), std::move(read));
        auto entries = co_await std::move(listed);
        setState([this, &entries] { entries_ = std::move(entries); });
      } catch (const std::exception&) {
        setState([this] { failed_ = true; });
      }
    });
  }

  // Reading and extracting stop with the screen.
  void dispose() override { *cancel_ = true; }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    const auto& w = widget();
    // The prefix keeps its final slash: "photos.zip" at "2020/" is titled "photos.zip/2020/".
    std::string title = prefix_.empty() ? w.title : w.title + "/" + prefix_;
    // Back leaves the screen just from the archive's root. Deeper down the pop is refused and the
    // callback moves one folder up instead, so "a/b/" needs three backs to leave.
    return ui::PopScope(
        {.child = ui::Scaffold(
             {.appBar = ui::AppBar({.title = ui::Text(title, {.maxLines = 1, .ellipsis = true})}),
              .body = body(context, t)}),
         .canPop = prefix_.empty(),
         .onPopInvoked = [this](bool didPop) {
           // didPop is true when the route is already leaving, and then the prefix must stay as it
           // is.
           if (!didPop) setState([this] { prefixUp(prefix_); });
         }});
  }

 private:
  ui::WidgetPtr body(ui::BuildContext& context, const AppLocalizations& t) {
    // Checked before the entries, since a failed listing leaves them unset and the spinner would
    // turn forever.
    if (failed_) return ui::Center(ui::Text(t.fbOpenFailed()));
    if (!entries_) return ui::Center(ui::CircularProgressIndicator());
    // Worked out afresh from the full listing at each build that gets here, so a change of prefix_
    // needs no further update.
    ArchiveLevel level = archiveLevel(*entries_, prefix_);
    if (level.folders.empty() && level.files.empty()) {
      return ui::ListViewOf(
          {ui::Padding(ui::EdgeInsets::all(32), ui::Center(ui::Text(t.fbEmpty())))});
    }
    const ui::Color folderColor = ui::Theme::of(context).colorScheme.primary;
    // Both callbacks below keep using the level after this function has returned, so they share
    // ownership of it. The row count comes from the same object, which keeps their indexes in
    // range.
    auto shown = std::make_shared<ArchiveLevel>(std::move(level));
    const int folders = int(shown->folders.size());
    return ui::ListView({.itemCount = folders + int(shown->files.size()),
                         .itemBuilder =
                             [this, shown, folders, folderColor](ui::BuildContext&, int i) {
                               // Folders come first and files follow. With 2 folders and 3 files,
                               // row 4 is files[2].
                               if (i < folders)
                                 return folderRow(shown->folders[std::size_t(i)], folderColor);
                               return fileRow(shown->files[std::size_t(i - folders)]);
                             },
                         .itemKey =
                             [shown, folders](int i) {
                               if (i < folders)
                                 return ui::Key("folder:" + shown->folders[std::size_t(i)]);
                               // An archive may hold two entries of the same name, so a file's key
                               // uses its place in the archive. Folder names are already unique
                               // within a level.
                               return ui::Key(
                                   "file:" +
                                   std::to_string(shown->files[std::size_t(i - folders)].index));
                             }});
  }

  // Tapping adds the name and a slash, which keeps the prefix in the form archiveLevel() expects:
  // "a/" and then "b" gives "a/b/". The name is captured by value because the tap comes long after
  // this call.
  ui::WidgetPtr folderRow(const std::string& folder, ui::Color color) {
    return ui::ListTile(
        {.leading = ui::Icon({.name = "folder", .color = color}),
         .title = ui::Text(folder),
         .trailing = ui::Icon({.name = "chevron_right"}),
         .onTap = [this, folder] { setState([this, &folder] { prefix_ += folder + "/"; }); }});
  }

  ui::WidgetPtr fileRow(const ArchiveEntry& file) {
    // Just the last part is shown, as the title already carries the folder: "a/b/c.txt" reads
    // "c.txt".
    std::string name = normalizedEntryName(file.name);
    if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    return ui::ListTile({.leading = ui::Icon({.name = "insert_drive_file"}),
                         .title = ui::Text(name),
                         .subtitle = ui::Text(formatArchiveSize(file.size)),
                         .onTap = [this, file] { openFile(file); }});
  }

  void openFile(const ArchiveEntry& entry) {
    ui::spawnFor(*this, [this, entry](ui::SafeContext c) -> ui::Task<void> {
      // As with the listing, the job holds its own copies, here of the entry too, because the row
      // it came from may be rebuilt meanwhile.
      std::function<std::filesystem::path()> extract = [path = widget().path, entry,
                                                        cancel = cancel_] {
        return extractArchiveEntry(path, entry, privateTempDir(), *cancel);
      };
      // Stays empty if extraction throws, whatever the reason, and the check after the try turns
      // that into the message.
      std::optional<std::filesystem::path> file;
      try {
        auto extracted = onWorker(WorkerPool::shared().offLoop(), std::move(extract));
        file = co_await std::move(extracted);
      } catch (const std::exception&) {
      }
      const auto& t = c.texts<AppLocalizations>();
      if (!file) {
        c.showMessage(t.fbOpenFailed());
        co_return;
      }
      // A separate try, since the file may be extracted well and still find no application to open
      // it.
      try {
        auto opened = ref().read(desktopHandoffProvider)->open(fileUri(file->string()));
        co_await std::move(opened);
      } catch (const std::exception&) {
        c.showMessage(t.fbOpenFailed());
      }
    });
  }

  // Shared rather than a plain member, because a worker may still be reading the flag when this
  // state is destroyed.
  Cancel cancel_ = std::make_shared<std::atomic<bool>>(false);
  // Unset means still loading; a set but empty list is an archive without entries.
  std::optional<std::vector<ArchiveEntry>> entries_;
  bool failed_ = false;
  // Empty at the root, else folder names each followed by "/".
  std::string prefix_;
};

std::unique_ptr<ui::StateBase> Screen::createState() const {
  return std::make_unique<ScreenState>();
}

}  // namespace

ui::WidgetPtr ArchiveBrowserScreen(std::string path, std::string title) {
  return std::make_shared<Screen>(std::move(path), std::move(title));
}

}  // namespace app
