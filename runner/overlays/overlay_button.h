#pragma once

// One floating overlay button and the registries that hold them (GTK main thread only).

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct GdkEventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};

struct Btn {
  GtkWidget* window = nullptr;
  std::string kind;
  std::string clientId;
  std::string path;
  std::string hint;
  std::int32_t slotNumber = 0;
  std::int32_t accounts = 1;
  std::int32_t size = 52;
  bool running = false;
  bool remote = false;
  bool owner = false;
  bool vpnConnected = false;
  bool vpnConnecting = false;
  bool recording = false;
  bool launcherChild = false;
  bool pressed = false;
  bool pressedLook = false;
  bool dragged = false;
  // The release that ends a screenshot double press starts no click.
  bool doublePressed = false;
  double pressRootX = 0;
  double pressRootY = 0;
  std::int32_t startX = 0;
  std::int32_t startY = 0;
  // The press a long press opens the menu for: a menu takes the pointer only with an event.
  std::unique_ptr<GdkEvent, GdkEventFree> pressEvent;
  guint longPressTimer = 0;
  guint clickTimer = 0;
};

using BtnList = std::vector<std::unique_ptr<Btn>>;

inline constexpr const char* kChildKinds[] = {"notes", "screenshot", "voice", "photo", "record"};

extern std::map<std::string, BtnList> g_buttons;
extern std::map<std::string, std::string> g_overlay_sig;
extern BtnList g_launcherChildren;
extern std::string g_launcherExpandedClient;

// The button that an earlier press was made on, if it still exists: by kind, client id and
// slot, because rebuilding replaces the records.
Btn* findButton(const std::string& kind, const std::string& clientId, std::int32_t slotNumber,
                bool launcherChild);
// Cancels the timers, then destroys the window and the record.
void disposeButton(std::unique_ptr<Btn> btn);
