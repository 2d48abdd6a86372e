/*
 * Carries out what was asked for outside the app's own screens: an overlay action, given as a word
 * with an optional slot, or files and text shared into the app. Both entry points take the pending
 * item from the platform channel, have the work done and tell the result. For an action, one
 * Outcome lives in the frame of consumeOverlayAction and goes by reference through carryOut into
 * the helpers. It decides where the result is told and whether the previous app comes back.
 */
#include "app/features/home/overlay_actions.h"

#include <memory>
#include <optional>
#include <vector>

#include "app/core/vpn/vpn_errors.h"
#include "app/features/home/overlay_workers.h"
#include "app/features/home/user_connect.h"
#include "app/features/home/vpn_handoff.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/floating_button_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/features/routing/routing_quick_controls.h"
#include "app/l10n/app_localizations.h"

namespace app {

namespace {

constexpr const char* kQuickSettings = "/quick-settings";

// Where an action's outcome is told: on the home screen, or as a system toast when an overlay
// button opened the window for it and the window goes back afterwards.
struct Outcome {
  std::shared_ptr<VpnPlatformChannel> channel;
  bool openedByOverlay = false;
  // Has to be set before report is called, since it changes where the text goes; it also cancels
  // the return to the previous app.
  bool stayInApp = false;
};

// Every awaited task is named first: g++ 12 destroys the temporaries of a co_await expression
// twice.
ui::Task<void> report(ui::SafeContext c, const Outcome& outcome, std::string text) {
  // A toast is used for just one combination, opened by an overlay button and not staying;
  // otherwise the home screen is still there to tell it.
  if (!outcome.openedByOverlay || outcome.stayInApp) {
    tell(c, std::move(text));
    co_return;
  }
  auto shown = outcome.channel->showNativeToast(std::move(text));
  co_await std::move(shown);
}

ui::Task<void> connectFor(ui::SafeContext c, OverlayActionText action, Outcome& outcome) {
  auto repo = c.read(routingRepositoryProvider);
  ui::ProviderContainer& container = ui::ProviderScope::containerOf(c.context());
  // The slot is switched before the controller is read, so the connect starts with the requested
  // slot active. An empty slot, or the one already active, needs no switch.
  if (!action.slot.empty() && action.slot != repo->getOrCreateClientId()) {
    auto switched = repo->switchActiveSlot(action.slot);
    co_await std::move(switched);
    // Without this the provider could go on giving the id from before the switch.
    container.invalidate(activeSlotIdProvider);
  }
  // Carries the owner out of the handler: C++ does not allow co_await inside a catch block, and
  // the handoff has to be awaited.
  std::optional<std::string> owner;
  try {
    auto controller = c.read(vpnControllerProvider);
    auto connected = controller->connect({.freshConfig = true});
    co_await std::move(connected);
  } catch (const VpnOwnedByOtherAccount& owned) {
    owner = owned.ownerSlot();
  } catch (const std::exception&) {
    // Nobody waits for this connect's failure: the tunnel's state tells it.
  }
  // No owner means that the connect went through or failed in another way; neither is told here.
  if (!owner) co_return;
  // The handoff works with the home screen's context, so the window must not go back once it ends.
  outcome.stayInApp = true;
  try {
    auto handedOff = confirmAndHandoffVpn(c.context(), container, *owner);
    co_await std::move(handedOff);
  } catch (const std::exception&) {
    // As for the connect itself.
  }
}

ui::Task<void> notesOrPhotos(ui::SafeContext c, OverlayActionText action, std::string slot,
                             Outcome& outcome, std::shared_ptr<OverlayWorkers> workers) {
  const auto& texts = c.texts<AppLocalizations>();
  const auto folder = workers->folderOf(slot);
  if (!folder || folder->empty()) {
    // Set first, so that the missing folder is told on the home screen and the user stays there,
    // even when a button opened the window.
    outcome.stayInApp = true;
    auto step = report(c, outcome, texts.fsNoFolder());
    co_await std::move(step);
    co_return;
  }
  if (action.word == "notes_paste") {
    auto saving = workers->saveClipboardToNotes(*folder);
    const int written = co_await std::move(saving);
    // The sync is woken only if something was written; zero is told as an empty clipboard.
    if (written > 0) workers->wakeSync(slot);
    auto step =
        report(c, outcome, written > 0 ? texts.fbPasted(written) : texts.fbClipboardEmpty());
    co_await std::move(step);
    co_return;
  }
  auto shooting = workers->shootPhotos(c, *folder);
  const int saved = co_await std::move(shooting);
  // Nothing saved ends without a message, and a window opened by a button still goes back.
  if (saved <= 0) co_return;
  workers->wakeSync(slot);
  auto step = report(c, outcome, texts.fbAddedFiles(saved));
  co_await std::move(step);
}

ui::Task<void> voiceToggle(ui::SafeContext c, std::string slot, const Outcome& outcome,
                           std::shared_ptr<OverlayWorkers> workers) {
  const auto& texts = c.texts<AppLocalizations>();
  if (!workers->voiceRecording()) {
    auto starting = workers->startVoiceNote(slot);
    const bool started = co_await std::move(starting);
    // The recorder is asked again instead of passing on `started`, so the channel gets the state
    // the recorder itself reports after a failed start too.
    auto told = outcome.channel->setVoiceRecording(slot, workers->voiceRecording());
    co_await std::move(told);
    if (!started) {
      // A successful start is not told in words. On failure "mic" selects the permission text and
      // any other error the general one.
      auto step = report(
          c, outcome,
          workers->voiceLastError() == "mic" ? texts.voiceNoMicPermission() : texts.voiceFailed());
      co_await std::move(step);
    }
    co_return;
  }
  // Without a folder the recorder is still told to stop, with an empty path.
  auto stopping = workers->stopVoiceNote(workers->folderOf(slot).value_or(""));
  const auto saved = co_await std::move(stopping);
  // Sent whether or not a note was saved, and before the result is told.
  auto told = outcome.channel->setVoiceRecording(slot, false);
  co_await std::move(told);
  if (saved) workers->wakeSync(slot);
  auto step = report(c, outcome, saved ? texts.voiceSaved() : texts.voiceFailed());
  co_await std::move(step);
}

// The outcome is told before the page changes: the home screen that tells it may go with it.
ui::Task<void> fileServerSwitch(ui::SafeContext c, OverlayActionText action, std::string slot,
                                const Outcome& outcome, std::shared_ptr<OverlayWorkers> workers) {
  const auto& texts = c.texts<AppLocalizations>();
  const bool server = action.word == "fs_toggle";
  // Both switches share this path: `server` picks the worker call here and the pair of texts
  // below.
  auto switching = server ? workers->toggleFileServer(slot) : workers->toggleRemoteAccess(slot);
  const bool on = co_await std::move(switching);
  auto overlay = c.read(remoteFloatingButtonProvider.notifier());
  // Synced after the switch has finished, so that the overlay can pick up the new state.
  auto synced = overlay->syncOverlay();
  co_await std::move(synced);
  std::string text = server ? (on ? texts.fsAccessOn() : texts.fsAccessOff())
                            : (on ? texts.fbRemoteWorldOn() : texts.fbRemoteWorldOff());
  auto step = report(c, outcome, std::move(text));
  co_await std::move(step);
  c.go(kQuickSettings);
}

ui::Task<void> carryOut(ui::SafeContext c, OverlayActionText action, Outcome& outcome) {
  // Refers into this coroutine's own copy of the action, which stays alive across the waits.
  const std::string& word = action.word;
  auto repo = c.read(routingRepositoryProvider);
  auto workers = c.read(overlayWorkersProvider);
  // "photo_shot" without a slot works on the client's own id, "photo_shot::s2" on s2.
  const std::string slot = action.slot.empty() ? repo->getOrCreateClientId() : action.slot;

  if (word == "open") {
    outcome.stayInApp = true;
  } else if (word == "file_server") {
    outcome.stayInApp = true;
    c.go(kQuickSettings);
  } else if (word == "repair") {
    auto rotation = c.read(vpnRotationProvider);
    auto repair = rotation->repairConnection();
    const bool repaired = co_await std::move(repair);
    const auto& texts = c.texts<AppLocalizations>();
    auto step = report(c, outcome, repaired ? texts.homeRepairing() : texts.homeRepairFailed());
    co_await std::move(step);
  } else if (word == "change_server") {
    // On the home screen a searching message stands during the rotation and is hidden before the
    // result; an overlay button gets the result alone.
    if (!outcome.openedByOverlay) tell(c, c.texts<AppLocalizations>().homeSearchingServer());
    auto rotated = rotateDefaultServer(ui::ProviderScope::containerOf(c.context()));
    std::string text = co_await std::move(rotated);
    if (!outcome.openedByOverlay) hideTold(c);
    auto step = report(c, outcome, std::move(text));
    co_await std::move(step);
  } else if (word == "connect") {
    // The words up to this one do not use the workers, which may be null. The test that follows
    // guards those that call them, so a new word that needs workers belongs after it.
    auto step = connectFor(c, action, outcome);
    co_await std::move(step);
  } else if (!workers) {
    // The capture and file sides are not there to carry out the rest.
  } else if (word == "notes_paste" || word == "photo_scan" || word == "photo_shot") {
    auto step = notesOrPhotos(c, action, slot, outcome, workers);
    co_await std::move(step);
  } else if (word == "voice_toggle") {
    auto step = voiceToggle(c, slot, outcome, workers);
    co_await std::move(step);
  } else if (word == "text_note") {
    auto noted = workers->textNote(c, action.slot);
    co_await std::move(noted);
  } else if (word == "fs_toggle" || word == "remote_toggle") {
    auto step = fileServerSwitch(c, action, slot, outcome, workers);
    co_await std::move(step);
  }
}

}  // namespace

OverlayActionText splitOverlayAction(std::string_view text) {
  // The first separator counts: "connect::s2" gives the word connect and slot s2, and "a::b::c"
  // gives slot b::c.
  const auto at = text.find("::");
  // Text without a separator, or starting with one, becomes the word as a whole: "open" has an
  // empty slot, and "::s2" matches no action.
  if (at == std::string_view::npos || at == 0) return {std::string(text), {}};
  return {std::string(text.substr(0, at)), std::string(text.substr(at + 2))};
}

ui::Task<void> consumeOverlayAction(ui::SafeContext home) {
  auto channel = home.read(vpnPlatformChannelProvider);
  auto taking = channel->consumePendingOverlayAction();
  const auto pending = co_await std::move(taking);
  // With nothing pending, the mark that an overlay opened the app is not consumed.
  if (!pending) co_return;
  auto asking = channel->consumeOverlayOpenedApp();
  Outcome outcome{.channel = channel};
  outcome.openedByOverlay = co_await std::move(asking);
  auto step = carryOut(home, splitOverlayAction(*pending), outcome);
  co_await std::move(step);
  // Comes after the whole action has been awaited. An unknown word does nothing and ends here as
  // well.
  if (outcome.openedByOverlay && !outcome.stayInApp) {
    auto back = channel->returnToPreviousApp();
    co_await std::move(back);
  }
}

ui::Task<void> consumeSharedItems(ui::SafeContext home) {
  auto channel = home.read(vpnPlatformChannelProvider);
  auto taking = channel->consumePendingSharedItems();
  const SharedItems items = co_await std::move(taking);
  if (items.files.empty() && items.text.empty()) co_return;
  auto workers = home.read(overlayWorkersProvider);
  if (!workers) co_return;
  auto repo = home.read(routingRepositoryProvider);

  // Stays empty when no folder is to be chosen or no root could be had; the import then runs
  // without a target.
  std::optional<std::string> target;
  if (items.chooseFolder) {
    auto ensuring = workers->ensureActiveRoot();
    const std::string root = co_await std::move(ensuring);
    if (!root.empty()) {
      // The text counts as one item: three files with a text give 4.
      const int incoming = int(items.files.size()) + (items.text.empty() ? 0 : 1);
      auto picking = workers->pickShareFolder(home, root, incoming);
      target = co_await std::move(picking);
      // Without a choice the share ends before anything is imported, and no folder is remembered.
      if (!target) {
        auto back = channel->returnToPreviousApp();
        co_await std::move(back);
        co_return;
      }
      auto remembered = repo->setLastShareDir(*target);
      co_await std::move(remembered);
    }
  }
  auto importing = workers->importSharedFiles(items.files, target);
  // Files and text add to the same count, so one success is enough for the message to report an
  // addition.
  int added = co_await std::move(importing);
  if (!items.text.empty()) {
    auto writing = workers->importSharedText(items.text, target);
    added += co_await std::move(writing);
  }

  const auto& texts = home.texts<AppLocalizations>();
  std::string message;
  if (added > 0) {
    message = texts.homeSharedAddedToFolder(added);
  } else {
    // Nothing added is told in two ways: with a folder set the adding failed, without one the user
    // is asked to select it.
    const auto root = workers->folderOf(repo->getOrCreateClientId());
    message = root && !root->empty() ? texts.homeSharedAddFailed() : texts.homeSharedSelectFolder();
  }
  // After a folder choice the window goes back to the previous app, so the result is shown as a
  // toast and not on the home screen.
  if (items.chooseFolder) {
    home.go(kQuickSettings);
    auto shown = channel->showNativeToast(message);
    co_await std::move(shown);
    auto back = channel->returnToPreviousApp();
    co_await std::move(back);
  } else {
    // Told first: the home screen goes with the page.
    tell(home, std::move(message));
    home.go(kQuickSettings);
  }
}

}  // namespace app
