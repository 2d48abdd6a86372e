#pragma once

// The domestic applications: a summary button and the sheet that edits the list of
// applications that follow the target of domestic traffic.

#include "ui/widgets/consumer.h"

namespace app {

class RuAppsSection : public ui::ConsumerWidget {
 public:
  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override;
};

}  // namespace app
