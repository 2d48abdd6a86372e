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
  ui::SafeContext home;
  std::shared_ptr<VpnPlatformChannel> channel;
  bool openedByOverlay = false;
  bool stayInApp = false;

  ui::Task<void> report(std::string text) const {
    if (!openedByOverlay || stayInApp) {
      tell(home, std::move(text));
    } else {
      co_await channel->showNativeToast(std::move(text));
    }
  }
};

ui::Task<void> carryOut(const OverlayActionText& action, Outcome& outcome) {
  const ui::SafeContext& c = outcome.home;
  const auto& texts = c.texts<AppLocalizations>();
  auto repo = c.read(routingRepositoryProvider);
  auto workers = c.read(overlayWorkersProvider);
  const std::string& word = action.word;
  const std::string slot = action.slot.empty() ? repo->getOrCreateClientId() : action.slot;

  if (word == "open") {
    outcome.stayInApp = true;
  } else if (word == "file_server") {
    outcome.stayInApp = true;
    c.go(kQuickSettings);
  } else if (word == "repair") {
    const bool repaired = co_await c.read(vpnRotationProvider)->repairConnection();
    co_await outcome.report(repaired ? texts.homeRepairing() : texts.homeRepairFailed());
  } else if (word == "change_server") {
    if (!outcome.openedByOverlay) tell(c, texts.homeSearchingServer());
    auto rotated = rotateDefaultServer(ui::ProviderScope::containerOf(c.context()));
    std::string text = co_await std::move(rotated);
    if (!outcome.openedByOverlay) hideTold(c);
    co_await outcome.report(std::move(text));
  } else if (word == "connect") {
    if (!action.slot.empty() && action.slot != repo->getOrCreateClientId()) {
      co_await repo->switchActiveSlot(action.slot);
      ui::ProviderScope::containerOf(c.context()).invalidate(activeSlotIdProvider);
    }
    std::optional<std::string> owner;
    try {
      co_await c.read(vpnControllerProvider)->connect({.freshConfig = true});
    } catch (const VpnOwnedByOtherAccount& owned) {
      owner = owned.ownerSlot();
    } catch (const std::exception&) {
      // Nobody waits for this connect's failure: the tunnel's state tells it.
    }
    if (owner) {
      outcome.stayInApp = true;
      try {
        co_await confirmAndHandoffVpn(c.context(), ui::ProviderScope::containerOf(c.context()),
                                      *owner);
      } catch (const std::exception&) {
      }
    }
  } else if (!workers) {
    // The capture and file sides are not there to carry out the rest.
  } else if (word == "notes_paste" || word == "photo_scan" || word == "photo_shot") {
    const auto folder = workers->folderOf(slot);
    if (!folder || folder->empty()) {
      outcome.stayInApp = true;
      co_await outcome.report(texts.fsNoFolder());
    } else if (word == "notes_paste") {
      const int written = co_await workers->saveClipboardToNotes(*folder);
      if (written > 0) workers->wakeSync(slot);
      co_await outcome.report(written > 0 ? texts.fbPasted(written) : texts.fbClipboardEmpty());
    } else {
      const int saved = co_await workers->shootPhotos(c, *folder);
      if (saved > 0) {
        workers->wakeSync(slot);
        co_await outcome.report(texts.fbAddedFiles(saved));
      }
    }
  } else if (word == "voice_toggle") {
    auto channel = outcome.channel;
    if (!workers->voiceRecording()) {
      const bool started = co_await workers->startVoiceNote(slot);
      co_await channel->setVoiceRecording(slot, workers->voiceRecording());
      if (!started) {
        co_await outcome.report(workers->voiceLastError() == "mic" ? texts.voiceNoMicPermission()
                                                                   : texts.voiceFailed());
      }
    } else {
      const auto saved = co_await workers->stopVoiceNote(workers->folderOf(slot).value_or(""));
      co_await channel->setVoiceRecording(slot, false);
      if (saved) workers->wakeSync(slot);
      co_await outcome.report(saved ? texts.voiceSaved() : texts.voiceFailed());
    }
  } else if (word == "text_note") {
    co_await workers->textNote(c, action.slot);
  } else if (word == "fs_toggle" || word == "remote_toggle") {
    c.go(kQuickSettings);
    const bool on = word == "fs_toggle" ? co_await workers->toggleFileServer(slot)
                                        : co_await workers->toggleRemoteAccess(slot);
    co_await c.read(remoteFloatingButtonProvider.notifier())->syncOverlay();
    if (word == "fs_toggle") {
      co_await outcome.report(on ? texts.fsAccessOn() : texts.fsAccessOff());
    } else {
      co_await outcome.report(on ? texts.fbRemoteWorldOn() : texts.fbRemoteWorldOff());
    }
  }
}

}  // namespace

OverlayActionText splitOverlayAction(std::string_view text) {
  const auto at = text.find("::");
  if (at == std::string_view::npos || at == 0) return {std::string(text), {}};
  return {std::string(text.substr(0, at)), std::string(text.substr(at + 2))};
}

ui::Task<void> consumeOverlayAction(ui::SafeContext home) {
  auto channel = home.read(vpnPlatformChannelProvider);
  const auto pending = co_await channel->consumePendingOverlayAction();
  if (!pending || !home.mounted()) co_return;
  Outcome outcome{.home = home,
                  .channel = channel,
                  .openedByOverlay = co_await channel->consumeOverlayOpenedApp()};
  if (!home.mounted()) co_return;
  co_await carryOut(splitOverlayAction(*pending), outcome);
  if (outcome.openedByOverlay && !outcome.stayInApp) co_await channel->returnToPreviousApp();
}

ui::Task<void> consumeSharedItems(ui::SafeContext home) {
  auto channel = home.read(vpnPlatformChannelProvider);
  const SharedItems items = co_await channel->consumePendingSharedItems();
  if (!home.mounted() || (items.files.empty() && items.text.empty())) co_return;
  auto workers = home.read(overlayWorkersProvider);
  if (!workers) co_return;
  auto repo = home.read(routingRepositoryProvider);

  std::optional<std::string> target;
  if (items.chooseFolder) {
    const std::string root = co_await workers->ensureActiveRoot();
    if (!home.mounted()) co_return;
    if (!root.empty()) {
      const int incoming = int(items.files.size()) + (items.text.empty() ? 0 : 1);
      target = co_await workers->pickShareFolder(home, root, incoming);
      if (!home.mounted()) co_return;
      if (!target) {
        co_await channel->returnToPreviousApp();
        co_return;
      }
      co_await repo->setLastShareDir(*target);
    }
  }
  int added = co_await workers->importSharedFiles(items.files, target);
  if (!items.text.empty()) added += co_await workers->importSharedText(items.text, target);
  if (!home.mounted()) co_return;

  const auto& texts = home.texts<AppLocalizations>();
  std::string message;
  if (added > 0) {
    message = texts.homeSharedAddedToFolder(added);
  } else {
    const auto root = workers->folderOf(repo->getOrCreateClientId());
    message = root && !root->empty() ? texts.homeSharedAddFailed() : texts.homeSharedSelectFolder();
  }
  home.go(kQuickSettings);
  if (items.chooseFolder) {
    co_await channel->showNativeToast(message);
    co_await channel->returnToPreviousApp();
  } else {
    tell(home, std::move(message));
  }
}

}  // namespace app
