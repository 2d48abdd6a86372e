#pragma once

// A connect the user asked for, from the home screen's connect button or the floating VPN
// button. The busy flag stays up for the whole attempt, the hand-off dialog included, and comes
// down however it ends, also when the button that started it has left the screen meanwhile.

#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"
#include "ui/state/provider_container.h"

namespace app {

// The button that started the connect; failures are told there while it is on screen.
struct ConnectOrigin {
  ui::SafeContext button;
};

// Belongs to nothing on screen, so that the busy flag always comes down.
ui::Task<void> connectAsUser(ui::ProviderContainer& container, ConnectOrigin origin);

// A repair the user asked for, with the busy flag up while it runs; one that fails outright
// counts as one that found nothing to repair. Belongs to nothing on screen (ui::runToEnd), so
// that the busy flag always comes down.
ui::Task<bool> repairAsUser(ui::ProviderContainer& container);

// Shows `text` as a message bar at `place` while it is on screen under a message bar host.
void tell(const ui::SafeContext& place, std::string text);
// Hides the message bar shown at `place`, under the same conditions.
void hideTold(const ui::SafeContext& place);

}  // namespace app
