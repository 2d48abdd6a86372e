#pragma once

// Test helpers: a messenger that records the program's calls on the tray channel, and slots.

#include <gtk/gtk.h>
#include <signal.h>

#include <string>
#include <vector>

#include "runner/module_state.h"
#include "runner/tray.h"
#include "ui/channels/binary_messenger.h"
#include "ui/channels/standard_codec.h"
#include "ui/gtk/native_channels.h"

struct RecordingMessenger : ui::BinaryMessenger {
  std::vector<ui::MethodCall> calls;
  void send(const std::string&, ui::Bytes message, Reply) override {
    calls.push_back(ui::decodeMethodCall(message));
  }
  void setMessageHandler(const std::string&, MessageHandler) override {}
};

inline TraySlot traySlot(std::string clientId, int n = 1, std::string label = "") {
  TraySlot slot;
  slot.clientId = std::move(clientId);
  slot.n = n;
  slot.label = std::move(label);
  return slot;
}

inline std::string callArg(const ui::MethodCall& call, const char* key) {
  const ui::Value* v = call.args.find(ui::Value(key));
  return v && v->isString() ? v->asString() : "<none>";
}

inline bool watcherOwnsName() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply, "(b)", &owned), g_variant_unref(reply);
  g_object_unref(bus);
  return owned;
}

// Runs the main loop until done() or the deadline.
template <typename F>
bool pumpUntil(F done, int ms = 5000) {
  gint64 deadline = g_get_monotonic_time() + ms * 1000;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  return done();
}
