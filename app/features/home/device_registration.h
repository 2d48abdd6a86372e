#pragma once

// This device as the service knows it: registered once per install, with the tunnel profile
// that comes with the registration, and named after the system user while it still carries an
// automatic name.

#include "app/features/home/home_run_scope.h"
#include "ui/loop/task.h"

namespace app {

// The display name of the profile that comes with the registration.
inline constexpr const char* kRegistrationServerName = "Amsterdam Server";

// Registers the device unless this install already did. `tried` is the home screen's own mark,
// set before the first wait, so that one screen asks at most once; a registration that failed
// is asked for again by the next screen. Never fails.
ui::Task<void> maybeRegisterDevice(HomeRunScope scope, bool& tried);

// Renames this device in the active account's device list to the system user's name, unless
// the user named it. Never fails.
ui::Task<void> maybeFixLocalDeviceName(HomeRunScope scope);

}  // namespace app
