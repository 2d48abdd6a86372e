#pragma once

// Where traffic goes, set in one block: the server choice for everything, the exception for
// Russian sites and applications, and what counts as Russian. Also the two routines other
// screens call to change the default selection.

#include <optional>
#include <string>

#include "ui/loop/task.h"
#include "ui/state/provider_container.h"
#include "ui/widgets/consumer.h"

namespace app {

class RoutingQuickControls : public ui::ConsumerWidget {
 public:
  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override;
};

// Stores the pick as the default selection and restarts a running tunnel with a fresh
// configuration.
ui::Task<void> applyDefaultServerPick(ui::ProviderContainer& container,
                                      std::optional<std::string> value);
// Stores the pick as the target of domestic traffic and restarts a running tunnel.
ui::Task<void> applyRuRouteTargetPick(ui::ProviderContainer& container,
                                      std::optional<std::string> value);
// Moves to another foreign server; the text tells the user what happened.
ui::Task<std::string> rotateDefaultServer(ui::ProviderContainer& container);

}  // namespace app
