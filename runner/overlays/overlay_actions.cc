/*
 * Sends button actions to the core through one replaceable sender and applies the recording
 * answers. A button may be rebuilt before its answer arrives, so the callback carries copies of
 * its identifying fields and looks it up again instead of holding a pointer.
 */
#include "runner/overlays/overlay_actions.h"

#include "runner/overlays/overlay_button.h"
#include "runner/overlays/overlay_window.h"
#include "ui/gtk/native_channels.h"

namespace {

OverlaySender g_sender;
void (*g_show_window)() = nullptr;

void on_recording_reply(const std::string& kind, const std::string& clientId,
                        std::int32_t slotNumber, bool launcherChild, const ui::Value* result) {
  // Null or a non-boolean leaves the recording state as it was.
  if (!result || !result->isBool()) return;
  Btn* btn = findButton(kind, clientId, slotNumber, launcherChild);
  if (!btn) return;
  btn->recording = result->asBool();
  redraw(*btn);
}

}  // namespace

void overlayActionsInit(ui::gtk::NativeMethodChannel* trayChannel, void (*showWindow)()) {
  g_show_window = showWindow;
  if (!trayChannel) return overlaySetSender({});
  // The channel is captured as a bare pointer, so it must outlive this sender.
  overlaySetSender([trayChannel](const std::string& method, ui::Value args, OverlayReply reply) {
    trayChannel->invoke(method, std::move(args), std::move(reply));
  });
}

void overlaySetSender(OverlaySender sender) { g_sender = std::move(sender); }

void overlayInvoke(const char* method, const Btn& btn, bool withReply) {
  if (!g_sender) return;
  OverlayReply onReply;
  if (withReply) {
    onReply = [kind = btn.kind, clientId = btn.clientId, slot = btn.slotNumber,
               child = btn.launcherChild](const ui::Value* result) {
      on_recording_reply(kind, clientId, slot, child, result);
    };
  }
  g_sender(method, ui::Value(ui::Map{{ui::Value("clientId"), ui::Value(btn.clientId)}}),
           std::move(onReply));
}

void overlayShowWindow() {
  if (g_show_window) g_show_window();
}
