#pragma once

// A button that counts its taps in its state and shows "label count": whether state stayed
// with the right element shows on screen.

#include <memory>
#include <string>

#include "ui/widgets/widget.h"

namespace ui {

class TapCounter : public StatefulWidget {
 public:
  TapCounter(std::string label, Key key)
      : StatefulWidget(std::move(key)), label(std::move(label)) {}
  std::unique_ptr<StateBase> createState() const override;
  std::string label;
};

}  // namespace ui
