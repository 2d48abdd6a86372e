#pragma once

// The quick settings page: where traffic goes, the floating capture buttons and the sync's
// ignore rules, gathered on one scrolling page. Every control reads and writes a state holder
// of its own; the page keeps nothing.

#include "ui/widgets/widget.h"

namespace app {

class QuickSettingsScreen : public ui::StatelessWidget {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) const override;
};

}  // namespace app
