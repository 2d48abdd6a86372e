#pragma once

// Which overlay buttons the active account slot shows. A change is stored, published, then the
// choice of every slot is pushed to the desktop program, which shows the buttons of all slots
// together. Wayland has no overlays: there nothing is pushed.

#include "app/core/storage/routing_repository.h"
#include "app/features/providers/app_wide_providers.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/task.h"
#include "ui/state/notifier.h"
#include "ui/state/state_provider.h"

namespace app {

// Read on every call: a session can change between runs of the same program.
bool runsOnWayland();

// The system's interface language as the process environment gives it; whoever learns better
// (the window's report) sets it.
extern const ui::StateProvider<ui::Locale> systemLocaleProvider;

namespace detail {
// Each sends the choice of every slot for one kind of button.
ui::Task<void> pushVpnOverlay(ui::Ref& ref);
ui::Task<void> pushLauncherOverlay(ui::Ref& ref);
ui::Task<void> pushScreenshotOverlay(ui::Ref& ref);
ui::Task<void> pushNotesOverlay(ui::Ref& ref);
ui::Task<void> pushVoiceOverlay(ui::Ref& ref);
ui::Task<void> pushTextNoteOverlay(ui::Ref& ref);
}  // namespace detail

// The active slot's flag of one button; building it pushes nothing.
template <auto Get, auto Set, auto Push>
class OverlayButtonNotifier : public ui::Notifier<bool> {
 public:
  bool build(ui::Ref& ref) override {
    ref.watch(activeSlotIdProvider);
    return (*ref.watch(routingRepositoryProvider).*Get)();
  }
  ui::Task<void> set(bool on) {
    auto repo = ref().read(routingRepositoryProvider);
    co_await ((*repo).*Set)(on);
    setState(on);
    co_await syncOverlay();
  }
  // Tells the program the choice of every slot again.
  ui::Task<void> syncOverlay() {
    if (!runsOnWayland()) co_await Push(ref());
  }
};

// The VPN and folder-launcher buttons also switch from where they are shown.
template <auto Get, auto Set, auto Push>
class ToggledOverlayButtonNotifier : public OverlayButtonNotifier<Get, Set, Push> {
 public:
  ui::Task<void> toggle() { co_await this->set(!this->state()); }
};

using FloatingButtonNotifier =
    ToggledOverlayButtonNotifier<&RoutingRepository::getFloatingButton,
                                 &RoutingRepository::setFloatingButton, &detail::pushVpnOverlay>;
using RemoteFloatingButtonNotifier =
    ToggledOverlayButtonNotifier<&RoutingRepository::getRemoteFloatingButton,
                                 &RoutingRepository::setRemoteFloatingButton,
                                 &detail::pushLauncherOverlay>;
using ScreenshotButtonNotifier =
    OverlayButtonNotifier<&RoutingRepository::getScreenshotButton,
                          &RoutingRepository::setScreenshotButton, &detail::pushScreenshotOverlay>;
using NotesButtonNotifier =
    OverlayButtonNotifier<&RoutingRepository::getNotesButton, &RoutingRepository::setNotesButton,
                          &detail::pushNotesOverlay>;
using VoiceButtonNotifier =
    OverlayButtonNotifier<&RoutingRepository::getVoiceButton, &RoutingRepository::setVoiceButton,
                          &detail::pushVoiceOverlay>;
using TextNoteButtonNotifier =
    OverlayButtonNotifier<&RoutingRepository::getTextNoteButton,
                          &RoutingRepository::setTextNoteButton, &detail::pushTextNoteOverlay>;

// The photo button has no overlay: its flag is only shown.
class PhotoButtonNotifier : public ui::Notifier<bool> {
 public:
  bool build(ui::Ref& ref) override;
  ui::Task<void> syncOverlay();
};

inline const auto floatingButtonProvider = ui::NotifierProvider<FloatingButtonNotifier>();
inline const auto remoteFloatingButtonProvider =
    ui::NotifierProvider<RemoteFloatingButtonNotifier>();
inline const auto screenshotButtonProvider = ui::NotifierProvider<ScreenshotButtonNotifier>();
inline const auto notesButtonProvider = ui::NotifierProvider<NotesButtonNotifier>();
inline const auto voiceButtonProvider = ui::NotifierProvider<VoiceButtonNotifier>();
inline const auto textNoteButtonProvider = ui::NotifierProvider<TextNoteButtonNotifier>();
inline const auto photoButtonProvider = ui::NotifierProvider<PhotoButtonNotifier>();

}  // namespace app
