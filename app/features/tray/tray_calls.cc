// The program's tray clicks, tray menu items and overlay button presses.

#include <stdexcept>

#include "app/core/storage/routing_repository.h"
#include "app/core/vpn/vpn_controller.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/core/vpn/vpn_rotation.h"
#include "app/features/app_lock/app_lock_controller.h"
#include "app/features/home/capture_actions.h"
#include "app/features/home/overlay_actions.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/floating_button_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/features/tray/tray_link.h"
#include "app/l10n/app_localizations.h"
#include "ui/loop/future.h"
#include "ui/router/navigator.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

constexpr const char* kFolderBrowser = "/folder-browser";

// A text argument; absent arguments or key read as empty, anything else that is not text
// fails the call.
std::string textArg(const ui::Value& args, const char* key) {
  if (args.isNull()) return {};
  if (!args.isMap()) throw std::invalid_argument("the arguments are not a map");
  const ui::Value* value = args.find(ui::Value(key));
  if (!value || value->isNull()) return {};
  if (!value->isString()) throw std::invalid_argument(std::string(key) + " is not text");
  return value->asString();
}

// Lenient: whatever stands there, in its text form.
std::string actionArg(const ui::Value& args) {
  const ui::Value* value = args.isMap() ? args.find(ui::Value("action")) : nullptr;
  if (!value || value->isNull()) return {};
  return value->isString() ? value->asString() : value->debugString();
}

// Only a real boolean true counts; the text "yes", a number or a missing key reads as false and
// fails nothing.
bool openedAppArg(const ui::Value& args) {
  const ui::Value* value = args.isMap() ? args.find(ui::Value("openedApp")) : nullptr;
  return value && value->isBool() && value->asBool();
}

bool beginsWith(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (text.starts_with(w)) return true;
  }
  return false;
}

// The calls that change the tunnel or open the folder: a locked app does none of them.
bool lockedOut(const std::string& method) {
  // Captures, notes, overlay actions and activateSlot are not listed, so they run on a locked app
  // too. The names must match those that handle() compares.
  for (const char* m : {"toggle", "changeServer", "repair", "fsToggle", "remoteToggle"}) {
    if (method == m) return true;
  }
  return false;
}

// Drops the task's value as well as its failure, so it fits only where the caller needs neither.
// It catches what derives from std::exception; anything else still gets through.
template <class T>
ui::Task<void> ignoringFailure(ui::Task<T> task) {
  try {
    co_await std::move(task);
  } catch (const std::exception&) {
    // These calls answer nothing either way.
  }
}

}  // namespace

void TrayLink::answerCalls() {
  // The channels keep this handler, so it holds the link weakly and does not prolong its life.
  // Once a call has locked the link, that call keeps it alive until its answer is out; a call that
  // comes after the link has gone answers null.
  auto handler = [weak = weak_from_this()](ui::MethodCall call) -> ui::Task<ui::Value> {
    auto self = weak.lock();
    if (!self) co_return ui::Value();
    auto handled = self->handle(std::move(call));
    co_return co_await std::move(handled);
  };
  // Both channels share one handler, so a method name means the same on either.
  tray_.setMethodCallHandler(handler);
  vpn_.setMethodCallHandler(handler);
}

void TrayLink::stopAnswering() {
  // Only new calls are cut off. One already under way holds its own shared pointer and runs to its
  // end.
  tray_.setMethodCallHandler({});
  vpn_.setMethodCallHandler({});
}

ui::SafeContext TrayLink::screen() {
  // Looked up on each use, as the shell's navigator may come or go between two calls.
  if (auto* shell = shell_.currentContext()) return ui::SafeContext(*shell);
  return bridge_;
}

std::shared_ptr<OverlayActions> TrayLink::actions(bool background) {
  return makeOverlayActions(app_, background);
}

void TrayLink::forceRedraw() { view_.loop().requestFrame(); }

ui::Task<bool> TrayLink::refusedWhileLocked(const std::string& method) {
  if (!lockedOut(method) || !app_.read(appLockControllerProvider.notifier())->blocksApp()) {
    co_return false;
  }
  // A failure to show the window is dropped, as the call is refused either way.
  auto shown = ignoringFailure(vpn_.invoke("showWindow"));
  co_await std::move(shown);
  forceRedraw();
  co_return true;
}

ui::Task<ui::Value> TrayLink::handle(ui::MethodCall call) {
  // Keeps the link alive over every wait below. The references to the method and arguments stay
  // valid because the call was taken by value and lives in this coroutine.
  auto self = shared_from_this();
  const std::string& m = call.method;
  const ui::Value& args = call.args;
  // Comes before any argument is read, so on a locked app even a malformed "fsToggle" is answered
  // with null and the window, not with an error.
  auto refusing = refusedWhileLocked(m);
  if (co_await std::move(refusing)) co_return ui::Value();

  if (m == "trayQuery") {
    pushTraySlots();
  } else if (m == "forceRedraw") {
    lock();
    forceRedraw();
  } else if (m == "activateSlot") {
    // Both texts are read before lock(), so a call with bad arguments fails without locking the
    // app.
    const std::string slot = textArg(args, "clientId");
    const std::string target = textArg(args, "target");
    // Locks ahead of the first wait, so the app is locked already while the slots change. If the
    // switch fails, the call fails and the folder is not opened.
    lock();
    auto activating = makeActive(slot);
    co_await std::move(activating);
    if (target == "folder") goToFolder();
    forceRedraw();
  } else if (m == "toggle") {
    // The slot has to be active before the tunnel is toggled, because toggleTunnel() compares the
    // tunnel's owner with the active slot.
    auto activating = makeActive(textArg(args, "clientId"));
    co_await std::move(activating);
    auto toggling = toggleTunnel();
    co_await std::move(toggling);
  } else if (m == "changeServer") {
    auto rotating = ignoringFailure(app_.read(vpnRotationProvider)->rotateToNextForeignServer());
    co_await std::move(rotating);
  } else if (m == "repair") {
    auto repairing = ignoringFailure(app_.read(vpnRotationProvider)->repairConnection());
    co_await std::move(repairing);
  } else if (m == "fsToggle" || m == "remoteToggle") {
    auto switching = switchFileServer(m, textArg(args, "clientId"));
    co_await std::move(switching);
  } else if (m == "recordToggle") {
    auto workers = actions(false);
    auto toggling = workers->recordToggle(screen(), textArg(args, "clientId"));
    co_await std::move(toggling);
    // Answers the state after the toggle, so the program learns whether a recording is now
    // running.
    co_return workers->screenRecording();
  } else if (m == "screenshotCapture" || m == "screenshotCaptureLong") {
    auto workers = actions(false);
    auto shooting = workers->screenshot(screen(), textArg(args, "clientId"));
    co_await std::move(shooting);
  } else if (m == "notesFromClipboard") {
    auto workers = actions(false);
    auto pasting = workers->clipboardToNotes(screen(), textArg(args, "clientId"));
    co_await std::move(pasting);
  } else if (m == "textNote") {
    auto workers = actions(false);
    auto noting = workers->textNote(screen(), textArg(args, "clientId"));
    co_return co_await std::move(noting);
  } else if (m == "voiceToggle") {
    auto workers = actions(false);
    auto toggling = workers->voiceToggle(screen(), textArg(args, "clientId"));
    co_await std::move(toggling);
    co_return workers->voiceRecording();
  } else if (m == "overlayAction") {
    // Arguments are read leniently here: an action that is not text is used in its printed form,
    // where textArg() would fail the call.
    auto acting = ignoringFailure(overlayAction(actionArg(args), openedAppArg(args)));
    co_await std::move(acting);
  } else if (m == "photoAction") {
    const std::string slot = textArg(args, "clientId");
    // Foreground work even when openedApp is true, so a missing folder is told on the app's
    // screen. A failure while shooting is dropped, but a clientId that is not text has already
    // failed the call above.
    auto shooting = ignoringFailure(photos(slot, false, openedAppArg(args)));
    co_await std::move(shooting);
  }
  // Unknown methods fall through to here and answer null too.
  co_return ui::Value();
}

ui::Task<void> TrayLink::makeActive(std::string slot) {
  // An empty id means the slot that is active already. Leaving early also spares the listeners a
  // needless refresh.
  if (slot.empty() || slot == ownSlot()) co_return;
  auto switching = app_.read(routingRepositoryProvider)->switchActiveSlot(slot);
  co_await std::move(switching);
  // Only after the switch has finished, or readers could pick up the old id again. The bridge
  // listens to this provider and then follows the new slot's file server.
  app_.invalidate(activeSlotIdProvider);
}

ui::Task<void> TrayLink::toggleTunnel() {
  const auto& status = app_.read(vpnStatusProvider);
  // A status that has not arrived or has failed counts as disconnected, so the toggle then tries
  // to connect.
  const VpnState state = status.hasValue() ? status.value() : VpnState::disconnected;
  auto controller = app_.read(vpnControllerProvider);
  if (state == VpnState::connecting || state == VpnState::connected || state == VpnState::paused) {
    // Another slot's tunnel is left running, and the program gets the same null answer as after a
    // real stop.
    if (vpnOwnedByOther()) co_return;
    auto stopping = controller->disconnect();
    co_await std::move(stopping);
    co_return;
  }
  // A failed connect is dropped, whereas a failure of disconnect() above reaches the program as a
  // failed call.
  auto connecting = ignoringFailure(controller->connect({.freshConfig = true}));
  co_await std::move(connecting);
}

ui::Task<void> TrayLink::switchFileServer(std::string method, std::string slot) {
  try {
    auto workers = actions(false);
    // Both branches are wrapped, which gives them one task type and lets the button sync below run
    // even when the switch failed.
    auto switching = method == "fsToggle" ? ignoringFailure(workers->toggleFileServer(slot))
                                          : ignoringFailure(workers->toggleRemoteAccess(slot));
    co_await std::move(switching);
    auto synced = app_.read(remoteFloatingButtonProvider.notifier())->syncOverlay();
    co_await std::move(synced);
  } catch (const std::exception&) {
    // A switch that failed shows in the slot's state.
  }
  // Outside the try, so the tray gets the slot's actual state after a failure as well.
  pushTraySlots();
}

void TrayLink::goToFolder() {
  auto* shell = shell_.currentState<ui::NavigatorState>();
  if (!shell) return;
  try {
    // Goes back to the shell's first page, so the folder browser does not open on top of whatever
    // was stacked there.
    shell->popUntilFirst();
    screen().go(kFolderBrowser);
  } catch (const std::exception&) {
    // The tray's click still brought the window up.
  }
}

ui::Task<void> TrayLink::overlayAction(std::string action, bool openedApp) {
  // The words match the branches below, so an action nobody handles leaves the pending one in
  // place. The call is made for its effect alone: its answer is dropped, and its failure does not
  // stop the action.
  if (beginsWith(action, {"notes_paste", "voice_toggle", "text_note", "photo_"})) {
    auto taking =
        ignoringFailure(app_.read(vpnPlatformChannelProvider)->consumePendingOverlayAction());
    co_await std::move(taking);
  }
  const std::string slot = splitOverlayAction(action).slot;
  // Kept while the action runs.
  auto workers = actions(openedApp && !action.starts_with("text_note"));
  if (action.starts_with("notes_paste")) {
    auto pasting = workers->clipboardToNotes(screen(), slot);
    co_await std::move(pasting);
  } else if (action.starts_with("text_note")) {
    auto noting = workers->textNote(screen(), slot);
    co_await std::move(noting);
  } else if (action.starts_with("voice_toggle")) {
    auto toggling = workers->voiceToggle(screen(), slot);
    co_await std::move(toggling);
  } else if (action.starts_with("photo_")) {
    // photos() returns to the previous app itself, hence the early exit; falling through would ask
    // for that twice.
    auto shooting = photos(slot, openedApp, openedApp);
    co_await std::move(shooting);
    co_return;
  } else {
    co_return;
  }
  // Reached by pastes, text notes and voice toggles, even if they found no folder. An action that
  // throws skips it and leaves the app in front.
  auto back = returnToPreviousApp(openedApp);
  co_await std::move(back);
}

ui::Task<void> TrayLink::photos(std::string slot, bool background, bool openedApp) {
  auto workers = actions(background);
  // The id may still be empty here; the resolved one serves both the folder lookup and the sync
  // below.
  slot = workers->slotOf(slot);
  const std::string root = workers->rootOf(slot);
  // Without a folder the user is told and stays in the app, as this path leaves before the return
  // at the end.
  if (root.empty()) {
    workers->notify(screen(), workers->texts()->fsNoFolder());
    co_return;
  }
  int saved = 0;
  // Taking photos needs a page of the shell. Without one nothing is saved, but the return to the
  // previous app still happens.
  if (shell_.currentContext()) {
    auto shooting = workers->shootPhotos(screen(), root);
    saved = co_await std::move(shooting);
  }
  if (saved > 0) {
    workers->wakeSync(slot);
    // Chosen anew by openedApp, not by background: for photoAction with openedApp true the camera
    // runs in the foreground, but this message must still reach a user who is about to leave the
    // app.
    actions(openedApp)->notify(screen(), workers->texts()->fbAddedFiles(saved));
  }
  auto back = returnToPreviousApp(openedApp);
  co_await std::move(back);
}

ui::Task<void> TrayLink::returnToPreviousApp(bool openedApp) {
  if (!openedApp) co_return;
  auto back = ignoringFailure(app_.read(vpnPlatformChannelProvider)->returnToPreviousApp());
  co_await std::move(back);
}

}  // namespace app
