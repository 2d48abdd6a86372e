#pragma once

// One folder of a remote WebDAV server at a time, for one stored connection: listing, moving
// between folders, selection, opening files by kind, and the transfers to and from this
// machine.

#include "app/features/webdav/webdav_connection.h"
#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr WebDavBrowseScreen(WebDavConnection connection);

}  // namespace app
