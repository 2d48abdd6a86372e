#pragma once

#include "boot_vpn.h"

// The daemon's one boot-time VPN object, wired to the tunnel supervisor; the first call
// constructs it, which loads the boot profile and starts its worker.
skelvan::BootVpn& bootVpn();

// The controlling connection: the tunnel lives while it lives, unless boot-time VPN is on.
// The last connection to claim it holds it.
void claimControl(int fd);
// The closing rule of every connection.
void releaseControl(int fd);
