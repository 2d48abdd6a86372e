#pragma once

// Widgets that read the state container. A ProviderScope near the root holds the container;
// consumers below watch providers in their builds and rebuild when those change.
//
//   class Status : public ui::ConsumerWidget {
//     ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
//       return ui::Text(ref.watch(statusProvider).label);
//     }
//   };

#include "ui/state/provider_container.h"
#include "ui/state/widget_ref.h"
#include "ui/widgets/widget.h"

namespace ui {

class ProviderScope : public InheritedWidget {
 public:
  ProviderScope(ProviderContainer& container, WidgetPtr child)
      : InheritedWidget(std::move(child)), container_(container) {}
  ProviderContainer& container() const { return container_; }
  bool updateShouldNotify(const InheritedWidget& old) const override {
    return &static_cast<const ProviderScope&>(old).container_ != &container_;
  }
  // Throws std::logic_error without a scope above.
  static ProviderContainer& containerOf(BuildContext& context);

 private:
  ProviderContainer& container_;
};

class ConsumerWidget : public Widget {
 public:
  using Widget::Widget;
  virtual WidgetPtr build(BuildContext& context, WidgetRef& ref) const = 0;
  std::unique_ptr<Element> createElement() const override;
};

class ConsumerStatefulWidget : public StatefulWidget {
 public:
  using StatefulWidget::StatefulWidget;
  std::unique_ptr<Element> createElement() const override;
};

class ConsumerRefHolder {
 public:
  WidgetRef& ref() const { return *ref_; }

 private:
  friend class ConsumerStatefulElement;
  WidgetRef* ref_ = nullptr;
};

// A state with `ref`, usable from initState on (reads there, watches in build).
template <class W>
class ConsumerState : public State<W>, public ConsumerRefHolder {};

// A consumer built by a function.
class Consumer : public ConsumerWidget {
 public:
  using BuildFn = std::function<WidgetPtr(BuildContext&, WidgetRef&)>;
  explicit Consumer(BuildFn fn, Key key = {})
      : ConsumerWidget(std::move(key)), fn_(std::move(fn)) {}
  WidgetPtr build(BuildContext& context, WidgetRef& ref) const override {
    return fn_(context, ref);
  }

 private:
  BuildFn fn_;
};

}  // namespace ui
