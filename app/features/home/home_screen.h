#pragma once

// The home route's screen. Its state drives the app while the window lives: the automatic
// connection, the reconnection of a dropped tunnel, the health probe with its switch to an
// alternative server, the reaction to the app's return to the foreground, and the two periodic
// ticks (120 s refresh, 5 s health).

#include <memory>

#include "ui/widgets/consumer.h"

namespace app {

class HomeScreen : public ui::ConsumerStatefulWidget {
 public:
  using ui::ConsumerStatefulWidget::ConsumerStatefulWidget;
  std::unique_ptr<ui::StateBase> createState() const override;
};

}  // namespace app
