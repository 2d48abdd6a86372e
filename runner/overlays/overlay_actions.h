#pragma once

// What the overlay buttons send to the core on the tray channel, and the answers to the two
// recording toggles.

#include <functional>
#include <string>

#include "ui/channels/value.h"

namespace ui::gtk {
class NativeMethodChannel;
}

struct Btn;

// onReply gets the answer's value, or null for an error or "not implemented".
using OverlayReply = std::function<void(const ui::Value* result)>;
using OverlaySender =
    std::function<void(const std::string& method, ui::Value args, OverlayReply onReply)>;

void overlayActionsInit(ui::gtk::NativeMethodChannel* trayChannel, void (*showWindow)());
// Replaces the way actions reach the core; an empty sender drops them.
void overlaySetSender(OverlaySender sender);

// Sends {"clientId": the button's client id}; with a reply, a boolean answer becomes the
// recording state of the button, found again by kind, client id and slot.
void overlayInvoke(const char* method, const Btn& btn, bool withReply = false);
void overlayShowWindow();
