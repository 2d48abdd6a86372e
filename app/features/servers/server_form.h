#pragma once

// The form in which a WireGuard or VLESS server is typed by hand, or a stored server edited.
// It builds the record and hands it to `onSave`; it never writes storage itself.

#include <functional>
#include <optional>
#include <string>

#include "app/core/models/server.h"
#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"
#include "ui/widgets/widget.h"

namespace app {

using ServerSaveFn = std::function<ui::Task<void>(const ui::SafeContext&, Server)>;

// `initial`: the server being edited, none when adding.
ui::WidgetPtr ServerFormWidget(std::optional<Server> initial, std::string submitLabel,
                               ServerSaveFn onSave);

}  // namespace app
