#pragma once

// The stored WebDAV connections of the active account slot, with the user's own file server in
// front: open, mount, hand to another device, add, edit and delete.

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr WebDavClientScreen();

}  // namespace app
