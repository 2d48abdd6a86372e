/*
 * Guards each use of the stored element pointer with the shared alive flag, because the element
 * may be gone after a wait. Actions then do nothing, confirm answers false, and context() throws.
 */
#include "ui/screen/safe_context.h"

#include "ui/widgets/text.h"

namespace ui {

SafeContext::SafeContext(BuildContext& context) : element_(&context), alive_(context.aliveFlag()) {
  // The route is looked up once, here. Without a RouteScope route_ stays empty, and popWith does
  // nothing.
  if (const auto* scope = context.lookup<RouteScope>()) route_ = scope->route();
}

BuildContext& SafeContext::context() const {
  if (!mounted()) throw std::logic_error("a widget's context used after it left the tree");
  return *element_;
}

void SafeContext::go(const std::string& location) const {
  if (mounted()) Router::of(*element_).go(location);
}

void SafeContext::push(const std::string& location) const {
  if (mounted()) Router::of(*element_).push(location);
}

void SafeContext::push(RoutePtr route) const {
  if (mounted()) Navigator::of(*element_).push(std::move(route));
}

void SafeContext::popWith(std::any result) const {
  auto route = route_.lock();
  if (mounted() && route && route->navigator())
    route->navigator()->removeRoute(route, std::move(result));
}

Task<bool> SafeContext::confirm(ConfirmArgs args) const {
  if (!mounted()) {
    // The lambda captures nothing, so its coroutine may outlive the temporary closure.
    return []() -> Task<bool> { co_return false; }();
  }
  return ui::confirm(*element_, std::move(args));
}

void SafeContext::showMessage(MessageBar bar) const {
  if (mounted()) MessageBars::of(*element_).show(std::move(bar));
}

void SafeContext::showMessage(std::string text) const {
  showMessage(MessageBar{.content = Text(std::move(text))});
}

void SafeContext::hideMessage() const {
  if (mounted()) MessageBars::of(*element_).hideCurrent();
}

}  // namespace ui
