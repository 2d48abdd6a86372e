/*
 * Starting values of the shared state: no window, no channels, no listener and a disconnected
 * tunnel.
 */
#include "runner/module_state.h"

std::string g_vpn_status = "disconnected";
GtkWindow* g_window = nullptr;
ui::gtk::NativeEventChannel* g_event_channel = nullptr;
ui::gtk::NativeMethodChannel* g_tray_channel = nullptr;
std::atomic<bool> g_listening{false};
bool g_launch_minimized = false;
bool g_really_quit = false;
bool g_vpn_owned_by_other = false;
