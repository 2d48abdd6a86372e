#pragma once

// Rebuilds its child from scratch at every new generation of the interface (a self-heal),
// and defers the work that a state holder's listener starts until the notification pass ends.

#include <functional>
#include <memory>

#include "ui/widgets/widget.h"

namespace app {

class ErrorReporter;

// Everything below loses its state when the reporter starts a new generation.
ui::WidgetPtr UiSelfHealScope(ui::WidgetPtr child);
ui::WidgetPtr UiSelfHealScope(ErrorReporter& reporter, ui::WidgetPtr child);

// A screen state's life as a handle that asynchronous work can hold: it reads false once the
// state is gone. The state calls end() in dispose.
class Liveness {
 public:
  std::weak_ptr<const bool> handle() const { return alive_; }
  void end() { *alive_ = false; }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Runs fn after the current notification pass (before any timer or input), and only while the
// state it belongs to lives.
void afterProviderFlush(const Liveness& state, std::function<void()> fn);

}  // namespace app
