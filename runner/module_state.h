#pragma once

// The program's process-wide state. GTK main thread only, except g_listening.

#include <gtk/gtk.h>

#include <atomic>
#include <string>

namespace ui::gtk {
class NativeEventChannel;
class NativeMethodChannel;
}  // namespace ui::gtk

extern std::string g_vpn_status;                      // last tunnel status text
extern GtkWindow* g_window;                           // the main window
extern ui::gtk::NativeEventChannel* g_event_channel;  // "skelvan/vpn_status"
extern ui::gtk::NativeMethodChannel* g_tray_channel;  // "skelvan/tray"
extern std::atomic<bool> g_listening;                 // the core listens to the status
extern bool g_launch_minimized;
extern bool g_really_quit;  // the tray's quit item: closing the window ends the program
extern bool g_vpn_owned_by_other;
