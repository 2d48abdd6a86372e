#pragma once

// The editor of the active slot's ignore rules, under "/ignore-rules".

#include "ui/widgets/consumer.h"

namespace app {

class IgnoreRulesScreen : public ui::ConsumerStatefulWidget {
 public:
  IgnoreRulesScreen() : ui::ConsumerStatefulWidget(ui::Key("page:/ignore-rules")) {}
  std::unique_ptr<ui::StateBase> createState() const override;
};

}  // namespace app
