#pragma once

// The account screen of the active account slot ("/premium"): the ways to sign in while the
// slot is signed out; the credentials, the devices, signing out and deleting the account once
// it is signed in.

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr PremiumScreen();

}  // namespace app
