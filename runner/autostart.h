#pragma once

// The autostart entry "orvandelconnect.desktop" that starts the installed program at login.

#include <string>

// Writes the entry, or removes it, in the user's autostart directory.
void setLaunchOnBoot(bool enabled);
// The same inside `configDir`; failures are ignored.
void writeAutostartEntry(const std::string& configDir, bool enabled);
