#pragma once

// The capture and note actions of one account slot: each finds the slot's served folder, runs
// its tool, tells the user the outcome and wakes the slot's sync so that the new file reaches
// the other devices. Made per use; the recordings belong to the app's one recorder of each kind.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/features/home/overlay_workers.h"

namespace ui {
class Clipboard;
class ProviderContainer;
}  // namespace ui

namespace app {

class AppLocalizations;
class FileServerController;
class RoutingRepository;
class VoiceNoteRecorder;
class VpnPlatformChannel;

class OverlayActions : public OverlayWorkers {
 public:
  // Read at each use, so that nothing is made that an action does not need.
  struct Access {
    std::function<std::shared_ptr<RoutingRepository>()> repo;
    std::function<std::shared_ptr<VpnPlatformChannel>()> channel;
    std::function<std::shared_ptr<ui::Clipboard>()> clipboard;
    std::function<std::shared_ptr<FileServerController>(const std::string& slot)> fileServer;
    std::function<std::shared_ptr<VoiceNoteRecorder>()> voice;
    // In the app's chosen language, else the system's.
    std::function<std::unique_ptr<AppLocalizations>()> texts;
  };

  // In the background (the window is not in front) messages go to the desktop's
  // notifications instead of the screen.
  OverlayActions(Access access, bool background);

  // The id itself, or the active slot's when empty.
  std::string slotOf(const std::string& slot);
  // The slot's served folder; empty when none.
  std::string rootOf(const std::string& slot);
  // On `screen` when it stands under a message bar host, else to the desktop's notifications.
  void notify(const ui::SafeContext& screen, std::string message);
  std::unique_ptr<AppLocalizations> texts() const { return access_.texts(); }

  ui::Task<bool> textNote(ui::SafeContext screen, std::string slot) override;
  ui::Task<void> voiceToggle(ui::SafeContext screen, std::string slot) override;
  ui::Task<void> clipboardToNotes(ui::SafeContext screen, std::string slot) override;
  ui::Task<void> screenshot(ui::SafeContext screen, std::string slot) override;
  ui::Task<void> recordToggle(ui::SafeContext screen, std::string slot) override;
  bool screenRecording() const override;
  bool voiceRecording() const override;

  std::optional<std::string> folderOf(const std::string& slot) override;
  void wakeSync(const std::string& slot) override;
  ui::Task<int> saveClipboardToNotes(std::string root) override;
  ui::Task<bool> startVoiceNote(std::string slot) override;
  ui::Task<std::optional<std::string>> stopVoiceNote(std::string root) override;
  std::string voiceLastError() const override;
  ui::Task<int> shootPhotos(ui::SafeContext screen, std::string root) override;
  ui::Task<bool> toggleFileServer(std::string slot) override;
  ui::Task<bool> toggleRemoteAccess(std::string slot) override;
  ui::Task<std::string> ensureActiveRoot() override;
  ui::Task<std::optional<std::string>> pickShareFolder(ui::SafeContext screen, std::string root,
                                                       int incoming) override;
  ui::Task<int> importSharedFiles(std::vector<std::string> files,
                                  std::optional<std::string> target) override;
  ui::Task<int> importSharedText(std::string text, std::optional<std::string> target) override;

 private:
  // An action on the slot's served folder: the message that tells its outcome.
  using IntoFolder = ui::Task<std::string> (OverlayActions::*)(std::string slot, std::string root);
  // Runs the action when the slot serves a folder and tells its message; `failed` when it fails.
  ui::Task<void> inFolder(ui::SafeContext screen, std::string slot, std::string failed,
                          IntoFolder action);
  ui::Task<std::string> screenshotInto(std::string slot, std::string root);
  ui::Task<std::string> clipboardInto(std::string slot, std::string root);

  Access access_;
  bool background_;
};

// The app's one voice recorder, over the program's channels.
extern const ui::Provider<std::shared_ptr<VoiceNoteRecorder>> voiceNoteRecorderProvider;

// Over the app's container, which outlives every use.
std::shared_ptr<OverlayActions> makeOverlayActions(ui::ProviderContainer& app, bool background);

}  // namespace app
