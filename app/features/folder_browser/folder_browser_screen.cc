/*
 * Lists the current folder of the active slot's served root and keeps that list in step with the
 * disk. Openings, refreshes and detected changes all go through reload(), which reads the folder,
 * swaps in the entries and then calls watchDir(). A kernel watch with a debounce, and a slower
 * signature poll beside it, each lead back to a silent reload(). initState() also claims the app's
 * back handler slot and dispose() gives it up. build() has to call checkResetAndSlot(), since that
 * is where a changed slot, root or reset tick is noticed.
 */
#include "app/features/folder_browser/folder_browser_screen.h"

#include <filesystem>
#include <unordered_set>

#include "app/core/diagnostics/error_reporter.h"
#include "app/core/diagnostics/fd_exhaustion.h"
#include "app/features/fileserver/active_file_server.h"
#include "app/features/fileserver/sync_actions.h"
#include "app/features/folder_browser/file_operations.h"
#include "app/features/folder_browser/folder_browser_state.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/shell/folder_browser_tick.h"
#include "platform/fs_watch/folder_watch.h"
#include "ui/widgets/view.h"

namespace app {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kReloadPlace = "FolderBrowserScreen._reload";
constexpr const char* kGridPref = "fb_grid_view";

// Knows its screen, so that the slot can be told apart from another screen's handler.
struct BackHandler {
  FolderBrowserState* screen;
  std::function<bool()> onBack;
  bool operator()() const { return onBack(); }
};

}  // namespace

std::unique_ptr<ui::StateBase> FolderBrowserScreen::createState() const {
  return std::make_unique<FolderBrowserState>();
}

FolderBrowserState::FolderBrowserState() = default;
FolderBrowserState::~FolderBrowserState() = default;

// Looked up on each call instead of being kept, so a change of slot cannot leave the screen
// holding the previous slot's controller.
std::shared_ptr<FileServerController> FolderBrowserState::controller() {
  return ref().read(activeFileServerCtrlProvider);
}

bool FolderBrowserState::showHidden() { return ref().read(showHiddenFilesProvider); }

void FolderBrowserState::initState() {
  knownSlotId_ = ref().read(activeSlotIdProvider);
  rootPath_ = currentPath_ = ref().read(activeFileServerProvider).config.rootPath;
  // Without a stored choice the screen starts as a grid.
  grid_ = ref().read(sharedPreferencesProvider)->getBool(kGridPref).value_or(true);
  knownResetTick_ = ref().read(folderBrowserResetTickProvider);
  backSlot_ = ref().read(appBackHandlerProvider);
  // The handler is kept in a member as well as in the slot, so didChangeDependencies() can put the
  // same one back.
  backHandler_ = BackHandler{this, [this] { return onBack(); }};
  backSlot_->handler = backHandler_;
  syncKickTimer_ = ui::Timer::periodic(20s, [this] {
    if (mounted()) kickAccountSync(ref().container());
  });
  // init() ends in setState() by way of reload(), so it starts only after the first frame is
  // built.
  ui::addPostFrameCallback(*this, [this] { ui::spawn(init()); });
}

void FolderBrowserState::didChangeDependencies() {
  if (backSlot_) backSlot_->handler = backHandler_;
}

void FolderBrowserState::dispose() {
  // The watch and the timers hold a bare this, so they are stopped before the state goes away.
  dirWatch_.reset();
  debounce_.cancel();
  pollTimer_.cancel();
  syncKickTimer_.cancel();
  // Another screen may have put its own handler in the slot meanwhile.
  if (!backSlot_) return;
  // target() gives null when the slot is empty or holds another type of callable. Two browser
  // screens would both store a BackHandler, so the screen pointer decides whose it is.
  if (auto* mine = backSlot_->handler.target<BackHandler>(); mine && mine->screen == this) {
    backSlot_->handler = nullptr;
  }
}

ui::Task<void> FolderBrowserState::init() {
  // A slot without a configured root gets the default one first; the path is then read again from
  // the provider.
  if (rootPath_.empty()) {
    auto ensure = controller()->ensureDefaultRoot();
    co_await std::move(ensure);
    rootPath_ = currentPath_ = ref().read(activeFileServerProvider).config.rootPath;
  }
  co_await reload();
}

bool FolderBrowserState::atRoot() const {
  // With no root set this also answers true, so goUp() does nothing and onBack() leaves the press
  // to the app.
  return rootPath_.empty() || withoutTrailingSlash(currentPath_) == withoutTrailingSlash(rootPath_);
}

bool FolderBrowserState::inTrash() const {
  // True just for the trash folder itself, not for a folder inside it.
  return !rootPath_.empty() &&
         withoutTrailingSlash(currentPath_) ==
             std::string(withoutTrailingSlash(rootPath_)) + "/" + std::string(kTrashFolderName);
}

// Returns true when the press was used here. An active selection is dropped first, the next press
// goes up one folder, and at the root the answer is false.
bool FolderBrowserState::onBack() {
  if (selection_.selectMode()) {
    clearSelection();
    return true;
  }
  if (atRoot()) return false;
  goUp();
  return true;
}

void FolderBrowserState::openDir(std::string path) {
  currentPath_ = std::move(path);
  ui::spawn(reload());
}

void FolderBrowserState::goUp() {
  if (atRoot()) return;
  std::string_view path = withoutTrailingSlash(currentPath_);
  while (path.ends_with('/')) path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return;
  // "/data/docs/" is cut to "/data/docs", its last slash is at 5, and "/data" opens. For "/data"
  // the slash is at 0, where an empty substring would result, so "/" is passed instead. The string
  // is built before openDir() overwrites currentPath_, which the view points into.
  openDir(slash == 0 ? "/" : std::string(path.substr(0, slash)));
}

// A silent reload, used for changes found on disk, shows no spinner and keeps the selection of
// entries that still exist. A loud one clears the selection. syncForce is only handed on to the
// account sync.
ui::Task<void> FolderBrowserState::reload(bool silent, bool syncForce) {
  kickAccountSync(ref().container(), syncForce);
  if (!silent) setState([this] { loading_ = true; });
  const std::size_t before = entries_.size();
  // A copy, compared with currentPath_ further down to tell whether the listing still belongs to
  // the folder on screen.
  const std::string path = currentPath_;
  FbListing listing;
  if (!path.empty()) {
    listing = listFbFolder(path, showHidden());
    if (listing.missing) {
      ErrorReporter::note("Папка недоступна при перечитывании: " + path, kReloadPlace);
    }
    // noteIf() gets the failure first; the general note is written only when it answers false.
    if (listing.failure && !FdExhaustion::shared().noteIf(listing.failure, kReloadPlace)) {
      std::string what = "unknown error";
      try {
        std::rethrow_exception(listing.failure);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      ErrorReporter::note("Не удалось прочитать папку " + path + ": " + what, kReloadPlace);
    }
  }
  if (listing.entries.empty() && before > 0) {
    ErrorReporter::note("Папка прочиталась ПУСТОЙ, а секунду назад в ней было " +
                            std::to_string(before) + " записей: " + path,
                        kReloadPlace);
  }
  // A listing of a folder the user has left meanwhile is not shown.
  if (!mounted() || path != currentPath_) co_return;
  setState([&] {
    // Sizes and counts belong to the previous listing, so they are measured again on demand.
    measures_.clear();
    entries_ = std::move(listing.entries);
    loading_ = false;
    if (silent) {
      std::unordered_set<std::string> listed;
      for (const auto& e : entries_) listed.insert(e.path);
      selection_.retain(listed);
    } else {
      selection_.clear();
    }
  });
  watchDir();
}

void FolderBrowserState::watchDir() {
  // Reloads of the same folder end here and leave the running watch and poll alone.
  if (watchedDir_ == currentPath_) return;
  dirWatch_.reset();
  debounce_.cancel();
  pollTimer_.cancel();
  watchedDir_ = currentPath_;
  std::error_code error;
  if (watchedDir_.empty() || !fs::is_directory(watchedDir_, error)) return;
  try {
    const std::string shown(withoutTrailingSlash(watchedDir_));
    dirWatch_ = std::make_unique<platform::FolderWatch>(
        watchedDir_, [this, shown](const std::vector<std::string>& paths, bool overflow) {
          // The watch sees the whole tree; only the folder's own entries count here.
          bool own = overflow;
          for (const auto& p : paths) {
            // With "/srv/a" shown, "/srv/a/b.txt" and "/srv/a" itself count, but
            // "/srv/a/sub/c.txt" does not. An overflow means events were lost, so it counts as a
            // change.
            own = own || p == shown || fbParent(p) == shown;
          }
          if (!own) return;
          // Each event restarts the wait: events at 0 and 300 ms give one reload at 700 ms.
          debounce_.cancel();
          debounce_ = ui::Timer::oneShot(400ms, [this] {
            if (mounted()) ui::spawn(reload(true));
          });
        });
  } catch (const std::exception&) {
    // The poll still notices changes.
  }
  ui::spawn(startDirPolling(watchedDir_));
}

ui::Task<void> FolderBrowserState::startDirPolling(std::string path) {
  // The first signature is only the baseline; later ones are compared with it.
  std::string signature = folderSignature(path, showHidden());
  if (!mounted() || watchedDir_ != path) co_return;
  lastDirSig_ = std::move(signature);
  pollTimer_ = ui::Timer::periodic(3s, [this, path] {
    // pollBusy_ skips a tick while the previous round is still reloading.
    if (!mounted() || pollBusy_ || watchedDir_ != path) return;
    pollBusy_ = true;
    ui::spawn(pollDir(path));
  });
}

ui::Task<void> FolderBrowserState::pollDir(std::string path) {
  std::string signature = folderSignature(path, showHidden());
  if (!mounted() || watchedDir_ != path || signature == lastDirSig_) {
    pollBusy_ = false;
    co_return;
  }
  // Stored before the reload, so a change made while it runs differs from this signature and is
  // found by the next round.
  lastDirSig_ = std::move(signature);
  std::exception_ptr failure;
  try {
    co_await reload(true);
  } catch (...) {
    // The exception is held back until pollBusy_ is cleared; otherwise one failure would end
    // polling for good.
    failure = std::current_exception();
  }
  pollBusy_ = false;
  if (failure) std::rethrow_exception(failure);
}

void FolderBrowserState::checkResetAndSlot(ui::BuildContext&) {
  const int tick = ref().watch(folderBrowserResetTickProvider);
  if (tick != knownResetTick_) {
    // Recorded at once, so further builds with the same tick schedule nothing more. The navigation
    // waits for the end of the frame because it calls setState().
    knownResetTick_ = tick;
    ui::addPostFrameCallback(*this, [this] {
      if (atRoot()) return;
      clearSelection();
      openDir(rootPath_);
    });
  }
  const std::string slot = ref().watch(activeSlotIdProvider);
  const std::string& root = ref().watch(activeFileServerProvider).config.rootPath;
  if (slot != knownSlotId_ || (!root.empty() && root != rootPath_)) {
    knownSlotId_ = slot;
    ui::addPostFrameCallback(*this, [this] { ui::spawn(onSlotChanged()); });
  }
}

ui::Task<void> FolderBrowserState::onSlotChanged() {
  clearSelection();
  rootPath_ = ref().read(activeFileServerProvider).config.rootPath;
  if (rootPath_.empty()) {
    auto ensure = controller()->ensureDefaultRoot();
    co_await std::move(ensure);
    rootPath_ = ref().read(activeFileServerProvider).config.rootPath;
  }
  currentPath_ = rootPath_;
  co_await reload();
}

std::optional<std::int64_t> FolderBrowserState::measure(const FbEntry& entry) {
  auto found = measures_.find(entry.path);
  // An empty result is cached too, so an entry that gave no measure is not tried again until the
  // next listing.
  if (found == measures_.end()) found = measures_.emplace(entry.path, entryMeasure(entry)).first;
  return found->second;
}

}  // namespace app
