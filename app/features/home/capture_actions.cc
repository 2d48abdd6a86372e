/*
 * Carries out the capture, note, sharing and file server actions for a slot. Access supplies the
 * app's objects through functions that read them at the moment of the call. Most actions resolve
 * the slot, find its root folder, do their work and then tell the result through notify; a new
 * file also wakes the slot's sync. inFolder holds that sequence for screenshots and the clipboard,
 * while the toggles and the text note spell it out because their outcomes differ. The functions at
 * the end build the object over the app's container or over a provider's ref.
 */
#include "app/features/home/capture_actions.h"

#include <stdexcept>

#include "app/core/i18n/app_locale_notifier.h"
#include "app/core/storage/routing_repository.h"
#include "app/core/util/notes_from_clipboard.h"
#include "app/core/util/screen_recorder.h"
#include "app/core/util/screen_shooter.h"
#include "app/core/util/text_note.h"
#include "app/core/util/voice_note_recorder.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/fileserver/file_server_providers.h"
#include "app/features/fileserver/share_pick_folder.h"
#include "app/features/home/camera_capture.h"
#include "app/features/home/text_note_editor.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/floating_button_providers.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/lookup_app_localizations.h"
#include "ui/loop/future.h"
#include "ui/router/navigator.h"
#include "ui/state/provider_container.h"
#include "ui/state/ref.h"

namespace app {

namespace {

// `reader` is a provider's ref or the app's container; `live` says whether it may still be read.
template <class Reader>
OverlayActions::Access accessOver(Reader* reader, std::shared_ptr<const bool> live) {
  // Each accessor below holds a copy of this and reads anew on every call, so a changed provider
  // value is picked up. Once `live` is false it throws and leaves `reader` untouched, which may be
  // gone by then.
  auto read = [reader, live](const auto& provider) {
    if (!*live) throw std::runtime_error("the app's objects are gone");
    return reader->read(provider);
  };
  return {
      .repo = [read] { return read(routingRepositoryProvider); },
      .channel = [read] { return read(vpnPlatformChannelProvider); },
      .clipboard = [read] { return read(clipboardProvider); },
      .fileServer =
          [read](const std::string& slot) { return read(fileServerControllerProvider(slot)); },
      .voice = [read] { return read(voiceNoteRecorderProvider); },
      .texts =
          [read] {
            return lookupAppLocalizationsOutsideScreens(read(appLocaleProvider),
                                                        read(systemLocaleProvider));
          },
  };
}

}  // namespace

// With `background` set, messages skip the screen and go straight to the desktop.
OverlayActions::OverlayActions(Access access, bool background)
    : access_(std::move(access)), background_(background) {}

// An empty slot stands for the client's own id, which is created if there is none yet. An id
// already resolved passes through unchanged, so resolving twice does no harm.
std::string OverlayActions::slotOf(const std::string& slot) {
  return slot.empty() ? access_.repo()->getOrCreateClientId() : slot;
}

// Empty when the slot has no folder; callers must check for that before writing.
std::string OverlayActions::rootOf(const std::string& slot) {
  return access_.fileServer(slotOf(slot))->state().config.rootPath;
}

std::optional<std::string> OverlayActions::folderOf(const std::string& slot) {
  auto root = rootOf(slot);
  if (root.empty()) return std::nullopt;
  return root;
}

// An empty message means that there is nothing to tell, which the toggles use for their silent
// outcomes.
void OverlayActions::notify(const ui::SafeContext& screen, std::string message) {
  if (message.empty()) return;
  if (!background_ && screen.mounted()) {
    try {
      // Hides the message now showing, so the new one does not have to wait behind it.
      screen.hideMessage();
      screen.showMessage(message);
      return;
    } catch (const std::logic_error&) {
      // No message bar host above this place: the desktop tells it instead.
    }
  }
  // Holds the channel and the text but not `this`, so the task can outlive these actions. The
  // caller does not wait for it.
  ui::runToEnd([channel = access_.channel(), message]() -> ui::Task<void> {
    try {
      auto told = channel->notifySystemMessage(message);
      co_await std::move(told);
    } catch (const std::exception&) {
      // A message that cannot be shown is only a message.
    }
  });
}

// Starts a sync pass and returns without waiting, so the user's message is not held up by it. The
// slot is resolved before the task starts.
void OverlayActions::wakeSync(const std::string& slot) {
  ui::runToEnd([server = access_.fileServer(slotOf(slot))]() -> ui::Task<void> {
    try {
      auto pass = server->syncWithDevices({}, true);
      co_await std::move(pass);
    } catch (const std::exception&) {
      // The pass tells its own failures in the slot's sync state.
    }
  });
}

// Shared frame for actions that put something into the slot's folder. `action` gets the resolved
// slot and a root that is not empty, and returns the text to show.
ui::Task<void> OverlayActions::inFolder(ui::SafeContext screen, std::string slot,
                                        std::string failed, IntoFolder action) {
  // Begins as the failure text. An exception leaves it in place, because the assignment from the
  // action is then never reached.
  std::string message = std::move(failed);
  try {
    slot = slotOf(slot);
    const std::string root = rootOf(slot);
    if (root.empty()) {
      message = texts()->fsNoFolder();
    } else {
      auto acting = (this->*action)(slot, root);
      message = co_await std::move(acting);
    }
  } catch (const std::exception&) {
    // Told as the action's failure.
  }
  notify(screen, std::move(message));
}

ui::Task<void> OverlayActions::screenshot(ui::SafeContext screen, std::string slot) {
  auto shooting = inFolder(screen, std::move(slot), texts()->screenshotFailed(),
                           &OverlayActions::screenshotInto);
  co_await std::move(shooting);
}

ui::Task<std::string> OverlayActions::screenshotInto(std::string slot, std::string root) {
  auto capturing = ScreenShooter::capture(root);
  // No picture means no new file, so the sync is not woken.
  if (!co_await std::move(capturing)) co_return texts()->screenshotFailed();
  wakeSync(slot);
  co_return texts()->screenshotSaved();
}

// The message starts empty: a recording that starts or stops as wanted says nothing, and so does
// an exception.
ui::Task<void> OverlayActions::recordToggle(ui::SafeContext screen, std::string slot) {
  // One recorder serves all slots, so a press in any slot stops a running recording.
  auto& recorder = ScreenRecorder::instance();
  std::string message;
  try {
    slot = slotOf(slot);
    if (recorder.recording()) {
      auto stopping = recorder.stop();
      if (co_await std::move(stopping)) wakeSync(slot);
    } else if (const std::string root = rootOf(slot); !root.empty()) {
      auto starting = recorder.start(root);
      co_await std::move(starting);
      // Whether the start worked is read from the recorder itself, which also says if a missing
      // permission looks like the cause.
      if (!recorder.recording()) {
        const auto t = texts();
        message = recorder.lastErrorLooksLikePermission() ? t->recordNoScreenPermission()
                                                          : t->recordStartFailed();
      }
    } else {
      message = texts()->fsNoFolder();
    }
  } catch (const std::exception&) {
    // The recorder's state answers; nothing is told.
  }
  notify(screen, std::move(message));
}

bool OverlayActions::screenRecording() const { return ScreenRecorder::instance().recording(); }

// Only the slot that began a voice note ends it.
ui::Task<void> OverlayActions::voiceToggle(ui::SafeContext screen, std::string slot) {
  const auto t = texts();
  // Begins as the failure text, so an exception or a note that was not saved is told as failed.
  std::string message = t->voiceFailed();
  try {
    slot = slotOf(slot);
    const std::string root = rootOf(slot);
    auto voice = access_.voice();
    if (!voice->recording()) {
      if (root.empty()) {
        message = t->fsNoFolder();
      } else {
        auto starting = voice->start(slot);
        const bool started = co_await std::move(starting);
        // Settled before the channel is told, so an error there does not change what the user
        // reads. A successful start leaves the text empty and shows nothing.
        message = started                       ? std::string()
                  : voice->lastError() == "mic" ? t->voiceNoMicPermission()
                                                : t->voiceFailed();
        // Passes the recorder's actual state, so after a failed start the platform side is told
        // false.
        auto told = access_.channel()->setVoiceRecording(slot, voice->recording());
        co_await std::move(told);
      }
    } else if (voice->slot() && *voice->slot() != slot) {
      // The note belongs to another slot, so this press neither ends it nor shows a message.
      message.clear();
    } else {
      auto stopping = voice->stopAndSave(root);
      const auto saved = co_await std::move(stopping);
      auto told = access_.channel()->setVoiceRecording(slot, false);
      co_await std::move(told);
      if (saved) {
        message = t->voiceSaved();
        wakeSync(slot);
      }
    }
  } catch (const std::exception&) {
    // Told as a failed voice note.
  }
  notify(screen, std::move(message));
}

bool OverlayActions::voiceRecording() const { return access_.voice()->recording(); }

std::string OverlayActions::voiceLastError() const { return access_.voice()->lastError(); }

// The bare start: unlike voiceToggle it passes the slot on as given, tells the platform channel
// nothing and shows no message.
ui::Task<bool> OverlayActions::startVoiceNote(std::string slot) {
  auto voice = access_.voice();
  auto starting = voice->start(std::move(slot));
  co_return co_await std::move(starting);
}

// Returns the saved file's path, or none if nothing was saved. It neither wakes the sync nor shows
// a message.
ui::Task<std::optional<std::string>> OverlayActions::stopVoiceNote(std::string root) {
  auto voice = access_.voice();
  auto stopping = voice->stopAndSave(std::move(root));
  const auto saved = co_await std::move(stopping);
  if (!saved) co_return std::nullopt;
  co_return saved->string();
}

ui::Task<void> OverlayActions::clipboardToNotes(ui::SafeContext screen, std::string slot) {
  auto pasting =
      inFolder(screen, std::move(slot), texts()->fbOpFailed(), &OverlayActions::clipboardInto);
  co_await std::move(pasting);
}

ui::Task<std::string> OverlayActions::clipboardInto(std::string slot, std::string root) {
  auto saving = saveClipboardToNotes(root);
  const int saved = co_await std::move(saving);
  // Nothing saved is told as an empty clipboard, and the sync stays asleep.
  if (saved < 1) co_return texts()->fbClipboardEmpty();
  wakeSync(slot);
  co_return texts()->fbPasted(saved);
}

ui::Task<int> OverlayActions::saveClipboardToNotes(std::string root) {
  auto repo = access_.repo();
  // The app:: prefix is needed: inside the class the plain name finds this member, which hides the
  // free function.
  auto saving = app::saveClipboardToNotes(access_.clipboard(), std::move(root),
                                          repo->pasteImageFormat(), repo->pasteTextFormat());
  co_return co_await std::move(saving);
}

// True only when a note was written. Closing the editor without a note returns false silently,
// while a failed write also shows the failure text.
ui::Task<bool> OverlayActions::textNote(ui::SafeContext screen, std::string slot) {
  const auto t = texts();
  std::string message = t->fbOpFailed();
  bool saved = false;
  try {
    slot = slotOf(slot);
    const std::string root = rootOf(slot);
    if (root.empty()) {
      message = t->fsNoFolder();
    } else if (!screen.mounted() || !ui::Navigator::maybeOf(screen.context())) {
      // Nowhere to show the editor.
      co_return false;
    } else {
      auto composing = composeTextNote(screen);
      const auto note = co_await std::move(composing);
      if (!note) co_return false;
      if (saveTextNote(root, *note)) {
        saved = true;
        message = t->textNoteSaved();
        wakeSync(slot);
      }
    }
  } catch (const std::exception&) {
    // Told as a failed operation.
  }
  notify(screen, std::move(message));
  co_return saved;
}

// Takes the root itself instead of a slot, and returns the number of captures saved without waking
// a sync.
ui::Task<int> OverlayActions::shootPhotos(ui::SafeContext screen, std::string root) {
  auto shooting = PhotoCapture::shoot(screen, std::move(root));
  co_return co_await std::move(shooting);
}

ui::Task<bool> OverlayActions::toggleFileServer(std::string slot) {
  auto server = access_.fileServer(slotOf(slot));
  auto toggling = server->toggle();
  co_await std::move(toggling);
  // Reads the state after the toggle, so the result is what the server is doing and not what was
  // asked for.
  co_return server->state().running;
}

// Remote access needs a running server, so a stopped one is started first. The result is the
// setting as it stands afterwards.
ui::Task<bool> OverlayActions::toggleRemoteAccess(std::string slot) {
  auto server = access_.fileServer(slotOf(slot));
  if (!server->state().running) {
    auto starting = server->start();
    co_await std::move(starting);
  }
  // The server did not start, so the remote setting is left as it was.
  if (!server->state().running) co_return false;
  auto switching = server->setRemoteEnabled(!server->state().config.remoteEnabled, true);
  co_await std::move(switching);
  co_return server->state().config.remoteEnabled;
}

// Works on the client's own slot: has a default root ensured, then returns the path now in the
// config.
ui::Task<std::string> OverlayActions::ensureActiveRoot() {
  auto server = access_.fileServer(slotOf({}));
  auto ensuring = server->ensureDefaultRoot();
  co_await std::move(ensuring);
  co_return server->state().config.rootPath;
}

ui::Task<std::optional<std::string>> OverlayActions::pickShareFolder(ui::SafeContext screen,
                                                                     std::string root,
                                                                     int incoming) {
  SharePickOptions options{.rootPath = std::move(root), .count = incoming};
  auto picking = app::pickShareFolder(screen, std::move(options));
  co_return co_await std::move(picking);
}

// Goes to the client's own slot, as importSharedText does; `target` is passed on unchanged and may
// be absent.
ui::Task<int> OverlayActions::importSharedFiles(std::vector<std::string> files,
                                                std::optional<std::string> target) {
  auto importing =
      access_.fileServer(slotOf({}))->importSharedFiles(std::move(files), std::move(target));
  co_return co_await std::move(importing);
}

ui::Task<int> OverlayActions::importSharedText(std::string text,
                                               std::optional<std::string> target) {
  auto importing =
      access_.fileServer(slotOf({}))->importSharedText(std::move(text), std::move(target));
  co_return co_await std::move(importing);
}

// Providing the recorder this way lets separate calls reach the same recording, so a later press
// can stop what an earlier one began.
const ui::Provider<std::shared_ptr<VoiceNoteRecorder>> voiceNoteRecorderProvider([](ui::Ref& ref) {
  return std::make_shared<VoiceNoteRecorder>(*ref.read(platformMessengerProvider));
});

// The flag is constantly true here, so the container must outlive the actions made over it.
std::shared_ptr<OverlayActions> makeOverlayActions(ui::ProviderContainer& app, bool background) {
  return std::make_shared<OverlayActions>(accessOver(&app, std::make_shared<const bool>(true)),
                                          background);
}

std::shared_ptr<OverlayWorkers> makeOverlayWorkers(ui::Ref& ref) {
  // Shared with the actions, which may be held longer than the ref. Once the ref is disposed of,
  // their reads throw and do not touch it.
  auto live = std::make_shared<bool>(true);
  ref.onDispose([live] { *live = false; });
  return std::make_shared<OverlayActions>(accessOver(&ref, live), false);
}

}  // namespace app
