/*
 * Keeps the floating buttons of each kind in g_buttons in step with the requests.
 * skelvan_overlays_set compares a signature of the request with the stored one and, when they
 * differ, replaces the kind's buttons with one per target. The recording and VPN setters change
 * existing buttons in place and redraw them, so they have no effect on a kind without buttons.
 */
#include "runner/overlay_buttons.h"

#include <cstdlib>
#include <cstring>

#include "runner/overlays/overlay_actions.h"
#include "runner/overlays/overlay_button.h"
#include "runner/overlays/overlay_launcher.h"
#include "runner/overlays/overlay_targets.h"
#include "runner/overlays/overlay_window.h"

namespace {

void destroyButtons(const std::string& kind, bool stopRecordings) {
  if (kind == "launcher") collapseLauncher();
  auto it = g_buttons.find(kind);
  if (it == g_buttons.end()) return;
  // The list leaves the registry before its buttons are disposed of, so a search of g_buttons
  // meanwhile finds none of them.
  BtnList buttons = std::move(it->second);
  g_buttons.erase(it);
  for (auto& btn : buttons) {
    if (stopRecordings && btn->recording)
      overlayInvoke(kind == "voice" ? "voiceToggle" : "recordToggle", *btn);
    disposeButton(std::move(btn));
  }
}

}  // namespace

void skelvan_overlays_init(ui::gtk::NativeMethodChannel* trayChannel, void (*showWindow)()) {
  overlayActionsInit(trayChannel, showWindow);
}

bool skelvan_overlays_supported() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) return false;
  const char* session = std::getenv("XDG_SESSION_TYPE");
  return !(session && std::strcmp(session, "wayland") == 0);
}

void skelvan_overlays_set(const std::string& kind, bool enabled, const ui::Value& args) {
  if (!skelvan_overlays_supported()) return;
  std::optional<OverlayCall> call = readOverlayCall(enabled, args);
  if (!call) {
    destroyButtons(kind, true);
    g_overlay_sig.erase(kind);
    return;
  }
  std::string sig = overlaySignature(*call);
  auto stored = g_overlay_sig.find(kind);
  // An unchanged request is skipped only while the kind has an entry; an empty list counts, so
  // zero targets are not rebuilt either.
  if (stored != g_overlay_sig.end() && stored->second == sig && g_buttons.count(kind)) return;

  std::vector<std::string> recordingIds;
  if (auto it = g_buttons.find(kind); it != g_buttons.end())
    for (const auto& btn : it->second)
      if (btn->recording) recordingIds.push_back(btn->clientId);
  // A rebuild passes false, so no toggle is sent and running recordings go on; the ids collected
  // above mark the new buttons.
  destroyButtons(kind, false);

  BtnList buttons;
  for (std::size_t i = 0; i < call->targets.size(); ++i) {
    const Target& t = call->targets[i];
    auto btn = createButton(kind, t.clientId, static_cast<int>(i));
    btn->accounts = call->accounts;
    // Slots count from 1: the target at index 0 gets slot 1.
    btn->slotNumber = static_cast<std::int32_t>(i + 1);
    btn->path = t.path;
    btn->running = t.running;
    btn->remote = t.remote;
    btn->owner = t.owner;
    btn->hint = call->hint;
    if (!btn->hint.empty()) gtk_widget_set_tooltip_text(btn->window, btn->hint.c_str());
    for (const std::string& id : recordingIds)
      if (id == t.clientId) btn->recording = true;
    redraw(*btn);
    buttons.push_back(std::move(btn));
  }
  g_buttons[kind] = std::move(buttons);
  g_overlay_sig[kind] = std::move(sig);
}

void skelvan_overlays_set_recording(const std::string& kind, const std::string& clientId,
                                    bool recording) {
  auto it = g_buttons.find(kind);
  if (it == g_buttons.end()) return;
  for (auto& btn : it->second) {
    // An empty client id addresses every button of the kind.
    if (!clientId.empty() && btn->clientId != clientId) continue;
    btn->recording = recording;
    redraw(*btn);
  }
}

void skelvan_overlays_set_vpn_state(bool connected, bool connecting, bool ownedByOther) {
  auto it = g_buttons.find("vpn");
  if (it == g_buttons.end()) return;
  for (auto& btn : it->second) {
    btn->vpnConnected = connected;
    btn->vpnConnecting = connecting;
    btn->owner = !ownedByOther;
    redraw(*btn);
  }
}
