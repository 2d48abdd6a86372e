#pragma once

// The dialog that adds or edits a stored connection. Credentials typed or pasted into the
// address are moved into the login and password fields at once.

#include <optional>

#include "app/features/webdav/webdav_connection.h"
#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"

namespace app {

// The entered connection with the id of `initial` (empty without one); none when cancelled.
ui::Task<std::optional<WebDavConnection>> showWebDavConnectionForm(
    const ui::SafeContext& context, std::optional<WebDavConnection> initial = std::nullopt);

}  // namespace app
