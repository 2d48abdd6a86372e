#pragma once

// Rebuilds its child from scratch at every new generation of the interface (a self-heal),
// and defers the work that a state holder's listener starts until the notification pass ends.

#include <functional>

#include "ui/widgets/widget.h"

namespace app {

class ErrorReporter;

// Everything below loses its state when the reporter starts a new generation.
ui::WidgetPtr UiSelfHealScope(ui::WidgetPtr child);
ui::WidgetPtr UiSelfHealScope(ErrorReporter& reporter, ui::WidgetPtr child);

// Runs fn after the current notification pass (before any timer or input), and only while
// `state` is still mounted.
void afterProviderFlush(const ui::StateBase& state, std::function<void()> fn);

}  // namespace app
