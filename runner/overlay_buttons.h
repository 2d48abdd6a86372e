#pragma once

// The floating overlay buttons as the channel methods see them.

#include <string>

#include "ui/channels/value.h"

namespace ui::gtk {
class NativeMethodChannel;
}

// The tray channel for the buttons' actions, and what shows the main window.
void skelvan_overlays_init(ui::gtk::NativeMethodChannel* trayChannel, void (*showWindow)());
// False under Wayland ("WAYLAND_DISPLAY" set and not empty, or "XDG_SESSION_TYPE" "wayland").
bool skelvan_overlays_supported();
void skelvan_overlays_set(const std::string& kind, bool enabled, const ui::Value& args);
void skelvan_overlays_set_recording(const std::string& kind, const std::string& clientId,
                                    bool recording);
void skelvan_overlays_set_vpn_state(bool connected, bool connecting, bool ownedByOther);
