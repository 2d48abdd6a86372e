#pragma once

// Facts about the device that the core asks for.

#include <string>
#include <vector>

// The user's full name, else the login name, else empty.
std::string systemUserName();
// The first machine-id file that gives a non-empty id, with the line ends at its end
// stripped; empty when none does.
std::string machineId(const std::vector<std::string>& files = {"/etc/machine-id",
                                                               "/var/lib/dbus/machine-id"});
