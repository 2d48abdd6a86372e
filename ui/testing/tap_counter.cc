/*
 * Makes a button that shows a label and the number of times it was pressed.
 */
#include "ui/testing/tap_counter.h"

#include "ui/widgets/controls.h"
#include "ui/widgets/text.h"

namespace ui {

namespace {
class TapCounterState : public State<TapCounter> {
 public:
  WidgetPtr build(BuildContext&) override {
    // The label is read from the widget on each build, the count from this state.
    return TextButton({.onPressed = [this] { setState([this] { ++count_; }); },
                       .child = Text(widget().label + " " + std::to_string(count_))});
  }

 private:
  int count_ = 0;
};
}  // namespace

std::unique_ptr<StateBase> TapCounter::createState() const {
  return std::make_unique<TapCounterState>();
}

}  // namespace ui
