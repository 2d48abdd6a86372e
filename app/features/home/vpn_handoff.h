#pragma once

// Taking the tunnel over from another account slot of this device, after asking the user.

#include <string>

#include "ui/loop/task.h"
#include "ui/widgets/widget.h"

namespace ui {
class ProviderContainer;
}  // namespace ui

namespace app {

// Asks whether to stop the tunnel of the slot `ownerSlot` and connect the active slot; on
// "Switch" disconnects, then connects afresh as the user's own request, both to their end even
// when `context` leaves meanwhile. True when the switch was made; false when the user declined
// or dismissed the question. Errors of the disconnect and the connect reach the caller while
// `context` stands.
ui::Task<bool> confirmAndHandoffVpn(ui::BuildContext& context, ui::ProviderContainer& container,
                                    std::string ownerSlot);

}  // namespace app
