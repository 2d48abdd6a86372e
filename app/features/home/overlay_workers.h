#pragma once

// What the overlay buttons' actions need of the capture, notes and file-server sides: the
// in-app floating buttons and the tray run the capture tools, and pending overlay actions also
// reach the slots' folders, the voice recorder, the camera and the file servers.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"
#include "ui/state/provider.h"

namespace app {

class OverlayWorkers {
 public:
  virtual ~OverlayWorkers() = default;

  // The capture tools as the overlay buttons run them, reporting for themselves. An empty slot
  // is the active slot.
  // Whether a note was saved.
  virtual ui::Task<bool> textNote(ui::SafeContext screen, std::string slot) = 0;
  virtual ui::Task<void> voiceToggle(ui::SafeContext screen, std::string slot) = 0;
  virtual ui::Task<void> clipboardToNotes(ui::SafeContext screen, std::string slot) = 0;
  virtual ui::Task<void> screenshot(ui::SafeContext screen, std::string slot) = 0;
  virtual ui::Task<void> recordToggle(ui::SafeContext screen, std::string slot) = 0;
  virtual bool screenRecording() const = 0;
  virtual bool voiceRecording() const = 0;

  // The root folder of the slot's file server; none when it has none.
  virtual std::optional<std::string> folderOf(const std::string& slot) = 0;
  // A forced sync pass of the slot's file server, not waited for.
  virtual void wakeSync(const std::string& slot) = 0;
  // Files written from the clipboard into the notes below `root`.
  virtual ui::Task<int> saveClipboardToNotes(std::string root) = 0;
  virtual ui::Task<bool> startVoiceNote(std::string slot) = 0;
  // The saved file, or none.
  virtual ui::Task<std::optional<std::string>> stopVoiceNote(std::string root) = 0;
  // "mic" when the microphone was refused.
  virtual std::string voiceLastError() const = 0;
  // Photos saved below `root`.
  virtual ui::Task<int> shootPhotos(ui::SafeContext screen, std::string root) = 0;
  // Toggles the slot's file server; whether it runs afterwards.
  virtual ui::Task<bool> toggleFileServer(std::string slot) = 0;
  // Starts the slot's file server when stopped, then flips its remote access; whether remote
  // access is on afterwards.
  virtual ui::Task<bool> toggleRemoteAccess(std::string slot) = 0;

  // Gives the active slot's file server a root folder when it has none; that root, empty when
  // none could be made.
  virtual ui::Task<std::string> ensureActiveRoot() = 0;
  // The folder picker above every screen, from `root`; none when closed without a choice.
  virtual ui::Task<std::optional<std::string>> pickShareFolder(ui::SafeContext screen,
                                                               std::string root, int incoming) = 0;
  // Into the active slot's file server (into `target` when given); how many arrived.
  virtual ui::Task<int> importSharedFiles(std::vector<std::string> files,
                                          std::optional<std::string> target) = 0;
  virtual ui::Task<int> importSharedText(std::string text, std::optional<std::string> target) = 0;
};

// Built by the capture side (features/home/capture_actions), messages shown in the app.
std::shared_ptr<OverlayWorkers> makeOverlayWorkers(ui::Ref& ref);
inline const auto overlayWorkersProvider = ui::Provider<std::shared_ptr<OverlayWorkers>>(
    [](ui::Ref& ref) { return makeOverlayWorkers(ref); });

}  // namespace app
