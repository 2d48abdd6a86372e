#pragma once

// What start-up and the app's frame ask of the parts that come later: the file store's index
// sweep and slot autostart, the app lock, the self-hosted servers' autostart, the desktop's
// browser and the on-screen keyboard. Until a part is built, its entry here does nothing.

#include <memory>
#include <string>

#include "app/features/providers/app_wide_providers.h"
#include "ui/loop/task.h"
#include "ui/state/provider.h"
#include "ui/widgets/widget.h"

namespace app {

// Deletes the folder indexes whose root is empty.
class FolderIndexSweep {
 public:
  virtual ~FolderIndexSweep() = default;
  virtual ui::Task<void> sweepRootlessIndexes() { co_return; }
};

// Reads the lock record and its settings; a bad record becomes an error state.
class AppLockLoader {
 public:
  virtual ~AppLockLoader() = default;
  virtual ui::Task<void> load() { co_return; }
};

// Starts the file servers of the slots that should run, and keeps retrying.
class SlotAutostart {
 public:
  virtual ~SlotAutostart() = default;
  virtual ui::Task<void> ensureStarted() { co_return; }
  // Starts, without waiting, the file servers of every slot that should run.
  virtual void kick() {}
};

// Starts the proxy and WireGuard servers whose autostart is on.
class SelfServerAutostart {
 public:
  virtual ~SelfServerAutostart() = default;
  virtual ui::Task<void> proxyAutostartIfEnabled() { co_return; }
  virtual ui::Task<void> wireGuardAutostartIfEnabled() { co_return; }
};

// Opens a web page in the desktop's browser.
class ExternalBrowser {
 public:
  virtual ~ExternalBrowser() = default;
  virtual ui::Task<void> open(std::string) { co_return; }
};

// The file store's side of the headless entry points: a slot's shared folder, its server and
// remote access.
class SlotFiles {
 public:
  virtual ~SlotFiles() = default;
  // Empty when the slot has no folder.
  virtual std::string sharedFolder(std::string) { return {}; }
  // Starts the slot's file server when it is stopped and turns remote access on; true when the
  // server then runs with remote access.
  virtual ui::Task<bool> bringUpRemoteAccess(std::string) { co_return false; }
};

// The clipboard side: saves every clipboard entry into "#notes" below the root, after the
// clipboard jobs queued before it; gives the number written.
class ClipboardNotes {
 public:
  virtual ~ClipboardNotes() = default;
  virtual ui::Task<int> saveToNotes(std::string, std::string, std::string) { co_return 0; }
};

// The notes side over the program's clipboard (core/util/notes_from_clipboard).
std::shared_ptr<ClipboardNotes> clipboardNotesOver(std::shared_ptr<const ui::Clipboard> clipboard);

// Lets a remote control type: shows the on-screen keyboard for the given text field.
class OnScreenKeyboard {
 public:
  virtual ~OnScreenKeyboard() = default;
  virtual void show(ui::BuildContext&) {}
};

inline const auto folderIndexSweepProvider = ui::Provider<std::shared_ptr<FolderIndexSweep>>(
    [](ui::Ref&) { return std::make_shared<FolderIndexSweep>(); });
// Built by the app lock (features/app_lock).
std::shared_ptr<AppLockLoader> makeAppLockLoader(ui::Ref& ref);
inline const auto appLockLoaderProvider = ui::Provider<std::shared_ptr<AppLockLoader>>(
    [](ui::Ref& ref) { return makeAppLockLoader(ref); });
// Built by the file store.
std::shared_ptr<SlotAutostart> makeSlotAutostart(ui::Ref& ref);
inline const auto slotAutostartProvider = ui::Provider<std::shared_ptr<SlotAutostart>>(
    [](ui::Ref& ref) { return makeSlotAutostart(ref); });
inline const auto slotFilesProvider = ui::Provider<std::shared_ptr<SlotFiles>>(
    [](ui::Ref&) { return std::make_shared<SlotFiles>(); });
inline const auto clipboardNotesProvider = ui::Provider<std::shared_ptr<ClipboardNotes>>(
    [](ui::Ref& ref) { return clipboardNotesOver(ref.read(clipboardProvider)); });
inline const auto externalBrowserProvider = ui::Provider<std::shared_ptr<ExternalBrowser>>(
    [](ui::Ref&) { return std::make_shared<ExternalBrowser>(); });
// Types into the field through the full-screen keyboard (features/keyboard).
std::shared_ptr<OnScreenKeyboard> makeOnScreenKeyboard();
inline const auto onScreenKeyboardProvider = ui::Provider<std::shared_ptr<OnScreenKeyboard>>(
    [](ui::Ref&) { return makeOnScreenKeyboard(); });
// The own servers' controllers (features/myserver).
extern const ui::Provider<std::shared_ptr<SelfServerAutostart>> selfServerStartupProvider;

}  // namespace app
