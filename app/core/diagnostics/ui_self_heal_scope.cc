/*
 * Ties a widget subtree to the reporter's generation number and defers callbacks to a microtask.
 */
#include "app/core/diagnostics/ui_self_heal_scope.h"

#include "app/core/diagnostics/error_reporter.h"
#include "ui/loop/loop.h"
#include "ui/widgets/listenable_builder.h"

namespace app {

ui::WidgetPtr UiSelfHealScope(ErrorReporter& reporter, ui::WidgetPtr child) {
  auto& generation = reporter.uiGeneration();
  // The generation is captured by reference, so the reporter must outlive this widget. A new
  // number gives a new key, which makes the toolkit replace the subtree instead of updating it.
  return ui::listening(generation, [&generation, child](ui::BuildContext&) {
    return ui::make<ui::KeyedSubtree>(child, ui::Key(generation.value()));
  });
}

ui::WidgetPtr UiSelfHealScope(ui::WidgetPtr child) {
  return UiSelfHealScope(ErrorReporter::shared(), std::move(child));
}

void afterProviderFlush(const ui::StateBase& state, std::function<void()> fn) {
  // The shared flag is read when the microtask runs, since the state may be gone by then.
  ui::Loop::current().scheduleMicrotask([alive = state.aliveFlag(), fn = std::move(fn)] {
    if (*alive) fn();
  });
}

}  // namespace app
