#pragma once

// The program's side of the core's channels: "skelvan/vpn" (the core calls, the program
// answers), "skelvan/vpn_status" (tunnel status events) and "skelvan/tray" (the program
// calls the core's tray bridge).

#include <gtk/gtk.h>

#include "ui/channels/binary_messenger.h"

// Wires the channels on the native end of the messenger; once, when the main window is built.
void skelvan_vpn_channel_register(ui::BinaryMessenger& messenger, GtkWindow* window);

// Queues a status text for the main loop: it becomes the current status, and goes to the
// core while the core listens. Any thread.
void skelvan_queue_status(const std::string& status);
