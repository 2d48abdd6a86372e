/*
 * Answers the calls of the "skelvan/vpn" channel and passes tunnel status on to the tray, the
 * overlays and the event channel. Most methods act at once in the handler, while daemon methods
 * run on a thread of their own. Success and error answers, like status changes, are queued as idle
 * callbacks, so the globals, GTK and the channels are touched from the main loop even when a
 * worker produced the result. Registration sets up the window, channels, overlays and a first tray
 * slot before it starts to listen for status.
 */
#include "runner/vpn_channel.h"

#include <memory>
#include <optional>
#include <thread>

#include "app/core_entry.h"
#include "runner/autostart.h"
#include "runner/channel_args.h"
#include "runner/daemon_methods.h"
#include "runner/device_facts.h"
#include "runner/helper_link.h"
#include "runner/main_window.h"
#include "runner/module_state.h"
#include "runner/overlay_buttons.h"
#include "runner/tray.h"
#include "ui/channels/channel_errors.h"
#include "ui/gtk/native_channels.h"

namespace {

ui::gtk::NativeMethodChannel* vpnChannel = nullptr;

// A call of "skelvan/vpn" waiting for its answer.
struct VpnCall {
  std::string method;
  ui::Value args;
  ui::BinaryMessenger::Reply reply;
};
using CallRef = std::shared_ptr<VpnCall>;

// One answer waiting for the main loop.
struct PendingReply {
  CallRef call;
  std::optional<ui::Value> value;
  std::string code;  // not empty: an error answer
  std::string message;
};

// Maps a method to the overlay kind it switches; the handler looks methods up here, so a new
// overlay of this sort needs just a row.
const std::pair<const char*, const char*> kOverlayMethods[] = {
    {"setFloatingOverlay", "vpn"},
    {"setRemoteFloatingOverlay", "remote"},
    {"setScreenshotOverlay", "screenshot"},
    {"setNotesOverlay", "notes"},
    {"setVoiceOverlay", "voice"},
    {"setTextNoteOverlay", "textnote"},
    {"setFolderLauncherOverlay", "launcher"}};

// Takes ownership of the PendingReply, so the answer is freed after this single run. A success
// without a value is sent as a default ui::Value.
gboolean respond_idle(gpointer data) {
  std::unique_ptr<PendingReply> p(static_cast<PendingReply*>(data));
  if (!p->code.empty()) {
    p->call->reply(ui::encodeErrorEnvelope(ui::PlatformException(p->code, p->message)));
  } else {
    p->call->reply(ui::encodeSuccessEnvelope(p->value.value_or(ui::Value())));
  }
  return G_SOURCE_REMOVE;
}

// May be called from any thread, since g_idle_add is thread-safe; the reply itself runs later in
// the main loop.
void replySuccess(const CallRef& call, std::optional<ui::Value> value = std::nullopt) {
  g_idle_add(respond_idle, new PendingReply{call, std::move(value), {}, {}});
}

void replyError(const CallRef& call, std::string code, std::string message) {
  g_idle_add(respond_idle,
             new PendingReply{call, std::nullopt, std::move(code), std::move(message)});
}

// The two flags are never both true, and a status such as "disconnected" gives false for both.
void pushVpnStateToOverlays() {
  skelvan_overlays_set_vpn_state(g_vpn_status == "connected", g_vpn_status == "connecting",
                                 g_vpn_owned_by_other);
}

gboolean send_status_idle(gpointer data) {
  std::unique_ptr<std::string> status(static_cast<std::string*>(data));
  // Stored first, because the overlays read it in the next call and the tray's looks depend on it
  // too.
  g_vpn_status = *status;
  pushVpnStateToOverlays();
  refreshTrayIcons();
  // Without a listener the event is dropped, but the tray and overlays have already been updated.
  if (g_event_channel && g_listening.load()) g_event_channel->send(ui::Value(*status));
  return G_SOURCE_REMOVE;
}

void listen_cb(const ui::Value&) { g_listening.exchange(true); }
void cancel_cb(const ui::Value&) { g_listening.exchange(false); }

// Takes the core's slot list, account count and translations. Entries that are not maps or have no
// client id are skipped, so a list of two with one id missing gives one slot.
void setTraySlotsMethod(const ui::Value& args) {
  if (!args.isMap()) return;
  int accounts = static_cast<int>(intArg(args, "accounts", 1));
  std::vector<TraySlot> slots;
  if (const ui::Value* list = args.find(ui::Value("slots")); list && list->isList()) {
    for (const ui::Value& item : list->asList()) {
      if (!item.isMap()) continue;
      TraySlot slot;
      slot.n = static_cast<int>(intArg(item, "n", 1));
      slot.clientId = slotString(item, "clientId");
      if (slot.clientId.empty()) continue;
      slot.label = slotString(item, "label");
      slot.vpnOwner = slotBool(item, "vpnOwner", false);
      slot.fsRunning = slotBool(item, "fsRunning", false);
      slot.fsRemote = slotBool(item, "fsRemote", false);
      slot.syncing = slotBool(item, "syncing", false);
      slots.push_back(std::move(slot));
    }
  }
  if (const ui::Value* strings = args.find(ui::Value("strings")); strings && strings->isMap()) {
    // The new texts replace the old set as a whole; a key that is no longer sent falls back to its
    // built-in text.
    g_tray_strings.clear();
    for (const auto& [key, value] : strings->asMap()) {
      if (key.isString() && value.isString()) g_tray_strings[key.asString()] = value.asString();
    }
  }
  // With no usable slot the current ones stay, placeholder included, and the refresh just shows
  // any new texts.
  if (slots.empty()) {
    refreshTrayIcons();
    return;
  }
  // From now on setFolderTray is ignored, as the slots carry their own folder state.
  g_tray_slots_from_core = true;
  setTraySlots(std::move(slots), accounts);
}

// The single-slot way to report folder state, used until the core sends slots. One "online" flag
// stands for both sharing and remote access, and it goes to the first slot.
void setFolderTrayMethod(const ui::Value& args) {
  bool online = argBool(args, "online");
  bool syncing = argBool(args, "syncing");
  if (g_tray_slots_from_core) return;
  if (!g_tray_slots.empty()) {
    g_tray_slots.front().fsRunning = online;
    g_tray_slots.front().fsRemote = online;
    g_tray_slots.front().syncing = syncing;
  }
  // Blinking is switched on a change alone; repeated reports of the same state leave it as it is.
  if (syncing != g_folder_syncing) {
    g_folder_syncing = syncing;
    setSyncBlinking(syncing);
  }
  refreshTrayIcons();
}

void startDaemonWorker(const CallRef& call) {
  // The arguments are read here, before the thread starts, so the worker has its own task and
  // shares just the call, which the CallRef keeps alive until the answer is sent.
  DaemonCall task = readDaemonCall(call->method, call->args);
  std::thread([call, task = std::move(task)] {
    DaemonAnswer answer = runDaemonCall(helperLink(), task);
    // Queued before the answer. Idle callbacks of equal priority run in order, so the new status
    // is in place when the caller gets its reply.
    if (answer.status) skelvan_queue_status(*answer.status);
    if (!answer.code.empty()) {
      replyError(call, answer.code, answer.message);
    } else {
      replySuccess(call, std::move(answer.value));
    }
  }).detach();
}

void method_call_cb(ui::MethodCall mc, ui::BinaryMessenger::Reply reply) {
  auto call = std::make_shared<VpnCall>(
      VpnCall{std::move(mc.method), std::move(mc.args), std::move(reply)});
  // References into the call, which stays alive through the shared pointer; the moved-from
  // parameter must not be read any more.
  const std::string& m = call->method;
  const ui::Value& args = call->args;
  if (m == "appVersion") {
    replySuccess(call,
                 ui::Map{{"versionName", app::kVersionName}, {"versionCode", app::kVersionCode}});
  } else if (m == "getSystemUserName") {
    replySuccess(call, systemUserName());
  } else if (m == "deviceFingerprint") {
    replySuccess(call, machineId());
  } else if (m == "openUrl") {
    // True once a handler took it, false when the desktop has none for it; a launch that
    // failed is an error, so that callers can tell the two apart.
    std::string url = stringArg(args, "url", "");
    GError* error = nullptr;
    // An empty address is not launched and counts as having no handler.
    if (url.empty()) {
      replySuccess(call, false);
    } else if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      replySuccess(call, true);
    } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) {
      g_error_free(error);
      replySuccess(call, false);
    } else {
      std::string message = error ? error->message : "launch failed";
      if (error) g_error_free(error);
      replyError(call, "open_failed", message);
    }
  } else if (m == "setLaunchMinimized") {
    g_launch_minimized = argBool(args, "value");
    replySuccess(call);
  } else if (m == "moveToBackground") {
    if (g_window) gtk_window_iconify(g_window);
    replySuccess(call);
  } else if (m == "hideWindow") {
    if (g_window) gtk_widget_hide(GTK_WIDGET(g_window));
    replySuccess(call);
  } else if (m == "showWindow") {
    // A locked app answers the tray's tunnel and folder items with its lock screen.
    showMainWindow();
    replySuccess(call);
  } else if (m == "setTraySlots") {
    setTraySlotsMethod(args);
    replySuccess(call);
  } else if (m == "setFolderTray") {
    setFolderTrayMethod(args);
    replySuccess(call);
  } else if (m == "setVpnOwnedByOther") {
    g_vpn_owned_by_other = argBool(args, "value");
    refreshTrayIcons();
    pushVpnStateToOverlays();
    replySuccess(call);
  } else if (auto kind = std::find_if(std::begin(kOverlayMethods), std::end(kOverlayMethods),
                                      [&](const auto& e) { return m == e.first; });
             kind != std::end(kOverlayMethods)) {
    // The whole argument map goes along with the flag, so an overlay can read further settings of
    // its own.
    skelvan_overlays_set(kind->second, argBool(args, "enabled"), args);
    // A VPN overlay that was just switched on needs the current state now, not at the next status
    // change.
    if (std::string_view(kind->second) == "vpn") pushVpnStateToOverlays();
    replySuccess(call);
  } else if (m == "setVoiceRecording") {
    skelvan_overlays_set_recording("voice", stringArg(args, "clientId", ""),
                                   argBool(args, "recording"));
    replySuccess(call);
  } else if (m == "hasOverlayPermission") {
    replySuccess(call, skelvan_overlays_supported());
  } else if (m == "setLaunchOnBoot") {
    setLaunchOnBoot(argBool(args, "value"));
    replySuccess(call);
  } else if (isDaemonMethod(m)) {
    startDaemonWorker(call);
  } else {
    // An unknown method gets an empty message, which is neither a success nor an error envelope.
    call->reply({});
  }
}

}  // namespace

// Copies the status to the heap, where send_status_idle takes it over; this is what lets worker
// threads and the helper's listener report it.
void skelvan_queue_status(const std::string& status) {
  g_idle_add(send_status_idle, new std::string(status));
}

void skelvan_vpn_channel_register(ui::BinaryMessenger& messenger, GtkWindow* window) {
  g_window = window;
  if (window) g_signal_connect(window, "delete-event", G_CALLBACK(on_window_delete), nullptr);

  // The channels live for the rest of the process.
  vpnChannel = new ui::gtk::NativeMethodChannel(messenger, "skelvan/vpn");
  vpnChannel->setMethodCallHandler(method_call_cb);
  g_event_channel = new ui::gtk::NativeEventChannel(messenger, "skelvan/vpn_status");
  g_event_channel->setStreamHandlers(listen_cb, cancel_cb);
  g_tray_channel = new ui::gtk::NativeMethodChannel(messenger, "skelvan/tray");

  // Needs g_tray_channel, so it comes after the channels are made.
  skelvan_overlays_init(g_tray_channel, showMainWindow);
  // Gives the tray something to show until the core sends slots. Its client id stays empty, which
  // a slot from the core cannot have, since setTraySlotsMethod skips those. g_tray_slots_from_core
  // is left alone, so setFolderTray still works on it.
  TraySlot placeholder;
  placeholder.label = "Orvandel Connect";
  placeholder.vpnOwner = !g_vpn_owned_by_other;
  setTraySlots({placeholder}, 1);

  helperLink().setStatusListener([](const std::string& status) { skelvan_queue_status(status); });
}
