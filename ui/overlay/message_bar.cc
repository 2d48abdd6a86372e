/*
 * Keeps message bars in a queue and shows the front one with the app's body until its time runs
 * out or it is hidden. Each change to the queue notifies listeners; the host's state is one of
 * them and rebuilds from the current bar and its serial. The host and its scope refer to the
 * MessageBars without owning it, so it must outlive them.
 */
#include "ui/overlay/message_bar.h"

#include <stdexcept>

#include "ui/widgets/controls.h"
#include "ui/widgets/element.h"
#include "ui/widgets/primitive.h"

namespace ui {

namespace {

class HostScope : public InheritedWidget {
 public:
  HostScope(MessageBars& bars, WidgetPtr child) : InheritedWidget(std::move(child)), bars(bars) {}
  // Widgets below use the scope only to find the bars. Queue changes reach the host through its
  // listener, so nothing needs rebuilding through here.
  bool updateShouldNotify(const InheritedWidget&) const override { return false; }
  MessageBars& bars;
};

class HostWidget : public StatefulWidget {
 public:
  HostWidget(MessageBars& bars, WidgetPtr child) : bars(bars), child(std::move(child)) {}
  std::unique_ptr<StateBase> createState() const override;
  MessageBars& bars;
  WidgetPtr child;
};

class HostState : public State<HostWidget> {
 public:
  void initState() override {
    listener_ = widget().bars.addListener([this] { setState(); });
  }
  // Without this a later change to the queue would call setState() on a state that is gone.
  void dispose() override { widget().bars.removeListener(listener_); }
  WidgetPtr build(BuildContext&) override {
    MessageBars& bars = widget().bars;
    PrimitiveBuilder host("messageBarHost");
    host.child(make<HostScope>(bars, widget().child), "body");
    if (const MessageBar* bar = bars.current()) {
      // A new bar gets a new node, so that the renderer shows it afresh.
      PrimitiveBuilder b("messageBar", Key(std::int64_t(bars.currentSerial())));
      b.prop("duration", std::int64_t(bar->duration.count())).child(bar->content, "content");
      if (!bar->actionLabel.empty()) {
        // Copied, because hideCurrent() in the handler takes the bar and its callback out of the
        // queue before the action runs.
        auto action = bar->onAction;
        MessageBars* owner = &bars;
        b.child(TextButton({.onPressed =
                                [owner, action] {
                                  owner->hideCurrent();
                                  if (action) action();
                                },
                            .child = PrimitiveBuilder("text").prop("text", bar->actionLabel)}),
                "action");
      }
      host.child(b.build(), "bar");
    }
    return host;
  }

 private:
  Listenable::ListenerId listener_ = 0;
};

std::unique_ptr<StateBase> HostWidget::createState() const { return std::make_unique<HostState>(); }

}  // namespace

// A Timer does not cancel itself when dropped, and its callback holds `this`.
MessageBars::~MessageBars() { timer_.cancel(); }

MessageBars& MessageBars::of(BuildContext& context) {
  const HostScope* scope = context.lookup<HostScope>();
  if (!scope) throw std::logic_error("no message bar host above this context");
  return scope->bars;
}

void MessageBars::show(MessageBar bar) {
  // Serials start at 1, which leaves 0 to mean that no bar is shown.
  queue_.push_back({std::move(bar), ++serial_});
  // Only a bar that enters an empty queue starts its timer now; the others start when they reach
  // the front.
  if (queue_.size() == 1) startCurrent();
  notifyListeners();
}

void MessageBars::hideCurrent() {
  if (queue_.empty()) return;
  // When a bar is hidden early its timer is still running and would otherwise cut the next bar
  // short.
  timer_.cancel();
  queue_.pop_front();
  if (!queue_.empty()) startCurrent();
  notifyListeners();
}

void MessageBars::removeAll() {
  timer_.cancel();
  queue_.clear();
  notifyListeners();
}

void MessageBars::startCurrent() {
  // The time counts from reaching the front: two bars of 4000 ms shown together end after 4 and 8
  // seconds.
  timer_ = Timer::oneShot(queue_.front().bar.duration, [this] { hideCurrent(); });
}

WidgetPtr MessageBarHost(MessageBars& bars, WidgetPtr child) {
  return make<HostWidget>(bars, std::move(child));
}

}  // namespace ui
