#pragma once

// Test helpers: a messenger that records the program's calls on the tray channel, and slots.

#include <gtk/gtk.h>
#include <signal.h>

#include <string>
#include <vector>

#include "runner/gtk_test_support.h"
#include "runner/module_state.h"
#include "runner/tray.h"
#include "runner/tray/tray_backend.h"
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

// A real StatusNotifierWatcher on the test's session bus, running once its name is taken;
// 0 when it did not start.
inline GPid startWatcher() {
  const char* argv[] = {"status-notifier-watcher", nullptr};
  GPid watcher = 0;
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                     nullptr, &watcher, nullptr))
    return 0;
  return pumpUntil(statusNotifierWatcherRuns) ? watcher : 0;
}

inline void stopWatcher(GPid watcher) {
  if (watcher <= 0) return;
  kill(watcher, SIGTERM);
  g_spawn_close_pid(watcher);
}
