/*
 * Subscribes to a Listenable for as long as the state lives and marks the state for rebuild on
 * each notification.
 */
#include "ui/widgets/listenable_builder.h"

#include "ui/widgets/element.h"

namespace ui {

namespace {

class ListenableBuilderState : public State<ListenableBuilder> {
 public:
  void initState() override { listen(); }
  void didUpdateWidget(const ListenableBuilder& old) override {
    if (&old.listenable == &widget().listenable) return;
    // The id belongs to the old listenable, so it is removed there before listen() overwrites it
    // with the new one's id.
    old.listenable.removeListener(id_);
    listen();
  }
  void dispose() override { widget().listenable.removeListener(id_); }
  WidgetPtr build(BuildContext& context) override { return widget().buildFn(context); }

 private:
  void listen() {
    id_ = widget().listenable.addListener([this] { setState(); });
  }
  Listenable::ListenerId id_ = 0;
};

}  // namespace

std::unique_ptr<StateBase> ListenableBuilder::createState() const {
  return std::make_unique<ListenableBuilderState>();
}

}  // namespace ui
