/*
 * Gathers the overlay choices of all slots from the repository and sends them to the desktop
 * program, one channel call per kind of button. The capture buttons share one helper, which adds a
 * localized hint; the VPN and launcher buttons share a plainer one. Both derive the on/off flag
 * from the target list, so an empty list switches that overlay off. The Wayland check and the
 * starting system locale come from environment variables.
 */
#include "app/features/providers/floating_button_providers.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "app/core/i18n/app_locale_notifier.h"
#include "app/l10n/lookup_app_localizations.h"

namespace app {

namespace {

// An unset variable and an empty one look the same to callers. The view points into the
// environment itself, so it is for immediate use.
std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

ui::Locale environmentLocale() {
  // In the order POSIX gives them: the first non-empty one decides.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string_view value = environment(name);
    if (value.empty()) continue;
    // Cuts the encoding and the modifier: "de_DE.UTF-8" and "de_DE@euro" both become "de_DE".
    // Without either mark the whole value stays.
    value = value.substr(0, value.find_first_of(".@"));
    // Leaves the loop instead of trying the next variable: `LC_ALL=C.UTF-8` becomes "C" and gives
    // English even when `LANG` names another language.
    if (value.empty() || value == "C" || value == "POSIX") break;
    return ui::Locale::parse(std::string(value));
  }
  return ui::Locale{"en", ""};
}

ui::List listOf(std::vector<ui::Map> targets) {
  ui::List list;
  list.reserve(targets.size());
  for (auto& target : targets) list.emplace_back(std::move(target));
  return list;
}

using Targets = std::vector<ui::Map> (RoutingRepository::*)();
using CaptureOverlay = ui::Task<void> (VpnPlatformChannel::*)(bool, ui::List, std::int64_t,
                                                              std::string);
using Hint = std::string (AppLocalizations::*)() const;

// The member pointers choose the button: which targets to read, which call to send and which text
// to show. `ref` is held by reference across the await, so it must outlive the task.
ui::Task<void> pushCaptureOverlay(ui::Ref& ref, Targets targetsOf, CaptureOverlay send,
                                  Hint hintOf) {
  auto repo = ref.read(routingRepositoryProvider);
  auto channel = ref.read(vpnPlatformChannelProvider);
  std::vector<ui::Map> targets = ((*repo).*targetsOf)();
  bool enabled = !targets.empty();
  // Sent as it is when the overlay is off, together with an empty hint; otherwise the count covers
  // the accounts in the repository, not just the targets.
  std::int64_t accounts = 1;
  std::string hint;
  if (enabled) {
    accounts = repo->accountCount();
    // The language is read, not watched, so the hint keeps the language of this push until the
    // next one.
    auto texts = lookupAppLocalizationsOutsideScreens(ref.read(appLocaleProvider),
                                                      ref.read(systemLocaleProvider));
    hint = ((*texts).*hintOf)();
  }
  co_await ((*channel).*send)(enabled, listOf(std::move(targets)), accounts, std::move(hint));
}

using PlainOverlay = ui::Task<void> (VpnPlatformChannel::*)(bool, ui::List, std::int64_t);

// Takes the targets by value because its callers are plain functions that return the task: their
// local lists are gone before it finishes.
ui::Task<void> pushPlainOverlay(ui::Ref& ref, std::vector<ui::Map> targets, PlainOverlay send) {
  auto repo = ref.read(routingRepositoryProvider);
  auto channel = ref.read(vpnPlatformChannelProvider);
  // Settled before the list is moved from below.
  bool enabled = !targets.empty();
  std::int64_t accounts = enabled ? repo->accountCount() : 1;
  co_await ((*channel).*send)(enabled, listOf(std::move(targets)), accounts);
}

}  // namespace

bool runsOnWayland() {
  // Either sign is enough, so a session that sets only one of them still counts.
  return !environment("WAYLAND_DISPLAY").empty() || environment("XDG_SESSION_TYPE") == "wayland";
}

const ui::StateProvider<ui::Locale> systemLocaleProvider([](ui::Ref&) {
  return environmentLocale();
});

namespace detail {

ui::Task<void> pushVpnOverlay(ui::Ref& ref) {
  auto repo = ref.read(routingRepositoryProvider);
  // With the buttons in the tray only, no slot gets a floating one.
  std::vector<ui::Map> targets;
  if (repo->floatingButtonsAllowed()) targets = repo->vpnFloatingSlots();
  return pushPlainOverlay(ref, std::move(targets), &VpnPlatformChannel::setFloatingOverlay);
}

// Unlike the VPN button, this one does not ask `floatingButtonsAllowed`.
ui::Task<void> pushLauncherOverlay(ui::Ref& ref) {
  return pushPlainOverlay(ref, ref.read(routingRepositoryProvider)->remoteFloatingSlots(),
                          &VpnPlatformChannel::setFolderLauncherOverlay);
}

ui::Task<void> pushScreenshotOverlay(ui::Ref& ref) {
  return pushCaptureOverlay(ref, &RoutingRepository::screenshotTargetsByAccount,
                            &VpnPlatformChannel::setScreenshotOverlay,
                            &AppLocalizations::screenshotButtonHint);
}

ui::Task<void> pushNotesOverlay(ui::Ref& ref) {
  return pushCaptureOverlay(ref, &RoutingRepository::notesTargetsByAccount,
                            &VpnPlatformChannel::setNotesOverlay,
                            &AppLocalizations::notesButtonHint);
}

ui::Task<void> pushVoiceOverlay(ui::Ref& ref) {
  return pushCaptureOverlay(ref, &RoutingRepository::voiceTargetsByAccount,
                            &VpnPlatformChannel::setVoiceOverlay,
                            &AppLocalizations::voiceButtonHint);
}

ui::Task<void> pushTextNoteOverlay(ui::Ref& ref) {
  return pushCaptureOverlay(ref, &RoutingRepository::textNoteTargetsByAccount,
                            &VpnPlatformChannel::setTextNoteOverlay,
                            &AppLocalizations::textNoteButtonHint);
}

}  // namespace detail

bool PhotoButtonNotifier::build(ui::Ref& ref) {
  ref.watch(activeSlotIdProvider);
  return ref.watch(routingRepositoryProvider)->getPhotoButton();
}

// Completes at once, so callers can await it as they do for the other buttons.
ui::Task<void> PhotoButtonNotifier::syncOverlay() { co_return; }

}  // namespace app
