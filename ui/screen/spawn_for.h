#pragma once

// Starts asynchronous work that belongs to a widget: a state, or the context of a consumer or
// any other widget. The lambda gets a SafeContext; once the widget leaves the tree the
// lambda's code never runs again (it is dropped at its next wake-up), so it may use `this`
// and the handle freely after every `co_await`. Work it awaits from elsewhere (a notifier's
// save, a request) still runs to its end.
//
//   ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
//     auto server = co_await c.push<Server>("/servers/add");
//     if (server) setState([&] { selected_ = server->id; });
//   });
//
// Nothing starts when the widget has already left the tree. Errors go to the loop's handler.
// A dropped lambda's frame is destroyed: destructors of its locals run, so none of them may
// touch the widget.

#include <concepts>
#include <functional>
#include <utility>

#include "ui/loop/future.h"
#include "ui/screen/safe_context.h"
#include "ui/widgets/element.h"

namespace ui {

template <class F>
requires std::is_invocable_r_v<Task<void>, F, SafeContext>
void spawnFor(const SafeContext& owner, F fn) {
  if (!owner.mounted()) return;
  detail::runClosure([fn = std::move(fn), owner]() { return fn(owner); }, &Loop::current(),
                     owner.aliveFlag());
}

template <class F>
requires std::is_invocable_r_v<Task<void>, F, SafeContext>
void spawnFor(BuildContext& context, F fn) { spawnFor(SafeContext(context), std::move(fn)); }

template <class F>
requires std::is_invocable_r_v<Task<void>, F, SafeContext>
void spawnFor(StateBase& state, F fn) {
  if (!state.mounted()) return;
  SafeContext owner(state.context());
  detail::runClosure([fn = std::move(fn), owner]() { return fn(owner); }, &Loop::current(),
                     state.aliveFlag());
}

// A callback for a button or tile that starts `fn` for the widget each time it is called:
//   .onPressed = ui::asyncCallback(context, [](ui::SafeContext c) -> ui::Task<void> { … })
template <class F>
requires std::is_invocable_r_v<Task<void>, F, SafeContext> std::function<void()> asyncCallback(
    BuildContext& context, F fn) {
  return [owner = SafeContext(context), fn = std::move(fn)] { spawnFor(owner, fn); };
}

}  // namespace ui
