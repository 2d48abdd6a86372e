#pragma once

// State for a small piece of the tree without a class of its own, as small dialogs need:
//
//   ui::StatefulBuilder<bool>(false, [close](ui::BuildContext&, ui::LocalState<bool>& keep) {
//     return ui::Column({ui::CheckboxListTile({.title = ui::Text("Keep logs"), .value = *keep,
//                                              .onChanged = [&keep](bool v) { keep.set(v); }}),
//                        ui::TextButton({.onPressed = [close, &keep] { close(*keep); }, …})});
//   });
//
// The value lives as long as the builder's element; callbacks built with it may hold the
// LocalState by reference, since they only run while it is shown.

#include <functional>
#include <memory>
#include <utility>

#include "ui/widgets/widget.h"

namespace ui {

template <class S>
class StatefulBuilderWidget;

template <class S>
class LocalState : public State<StatefulBuilderWidget<S>> {
 public:
  const S& operator*() const { return value_; }
  const S* operator->() const { return &value_; }
  void set(S value) {
    this->setState([&] { value_ = std::move(value); });
  }
  // Changes the value in place, then rebuilds.
  void update(const std::function<void(S&)>& change) {
    this->setState([&] { change(value_); });
  }

  void initState() override { value_ = this->widget().initial; }
  WidgetPtr build(BuildContext& context) override { return this->widget().fn(context, *this); }

 private:
  S value_{};
};

template <class S>
class StatefulBuilderWidget : public StatefulWidget {
 public:
  using BuildFn = std::function<WidgetPtr(BuildContext&, LocalState<S>&)>;
  StatefulBuilderWidget(S initial, BuildFn fn, Key key)
      : StatefulWidget(std::move(key)), initial(std::move(initial)), fn(std::move(fn)) {}
  std::unique_ptr<StateBase> createState() const override {
    return std::make_unique<LocalState<S>>();
  }
  S initial;
  BuildFn fn;
};

template <class S>
WidgetPtr StatefulBuilder(S initial, typename StatefulBuilderWidget<S>::BuildFn fn, Key key = {}) {
  return make<StatefulBuilderWidget<S>>(std::move(initial), std::move(fn), std::move(key));
}

}  // namespace ui
