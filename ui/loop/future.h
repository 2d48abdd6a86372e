#pragma once

// Futures: results that several awaiters share. A Completer resolves its Future once; awaiters
// resume as microtasks, never inside complete(), so that completing code finishes first.

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/loop/loop.h"
#include "ui/loop/task.h"

namespace ui {

namespace detail {

template <class T>
struct FutureState {
  using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
  Loop* loop = nullptr;
  std::optional<Stored> value;
  std::exception_ptr error;
  std::vector<std::coroutine_handle<>> waiters;
  std::vector<std::function<void()>> callbacks;

  bool done() const { return value.has_value() || error != nullptr; }

  void settle() {
    for (auto handle : std::exchange(waiters, {})) {
      loop->scheduleMicrotask([handle] { handle.resume(); });
    }
    for (auto& callback : std::exchange(callbacks, {}))
      loop->scheduleMicrotask(std::move(callback));
  }
};

}  // namespace detail

template <class T = void>
class Future {
 public:
  Future() = default;
  explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}

  bool valid() const { return state_ != nullptr; }
  bool isCompleted() const { return state_ && state_->done(); }
  bool hasError() const { return state_ && state_->error != nullptr; }

  // Runs fn (as a microtask) once the future completes, with or without error.
  void whenComplete(std::function<void()> fn) const {
    if (state_->done()) {
      state_->loop->scheduleMicrotask(std::move(fn));
    } else {
      state_->callbacks.push_back(std::move(fn));
    }
  }

  bool await_ready() const noexcept { return state_->done(); }
  void await_suspend(std::coroutine_handle<> handle) const { state_->waiters.push_back(handle); }
  T await_resume() const {
    if (state_->error) std::rethrow_exception(state_->error);
    if constexpr (!std::is_void_v<T>) return *state_->value;
  }

  // Already completed futures.
  template <class U = T>
  requires(!std::is_void_v<U>) static Future value(U v) {
    auto state = make();
    state->value.emplace(std::move(v));
    return Future(state);
  }
  static Future error(std::exception_ptr e) {
    auto state = make();
    state->error = e;
    return Future(state);
  }

  static std::shared_ptr<detail::FutureState<T>> make() {
    auto state = std::make_shared<detail::FutureState<T>>();
    state->loop = &Loop::current();
    return state;
  }

 private:
  std::shared_ptr<detail::FutureState<T>> state_;
};

template <class T = void>
class Completer {
 public:
  Completer() : state_(Future<T>::make()) {}

  Future<T> future() const { return Future<T>(state_); }
  bool isCompleted() const { return state_->done(); }

  template <class U = T>
  requires(!std::is_void_v<U>) void complete(U v) {
    if (state_->done()) throw std::logic_error("future already completed");
    state_->value.emplace(std::move(v));
    state_->settle();
  }
  void complete() requires std::is_void_v<T> {
    if (state_->done()) throw std::logic_error("future already completed");
    state_->value.emplace(true);
    state_->settle();
  }
  void completeError(std::exception_ptr e) {
    if (state_->done()) throw std::logic_error("future already completed");
    state_->error = e;
    state_->settle();
  }

 private:
  std::shared_ptr<detail::FutureState<T>> state_;
};

namespace detail {

struct Detached {
  struct promise_type {
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
};

inline Detached runDetached(Task<void> task, Loop* loop) {
  try {
    co_await std::move(task);
  } catch (const TaskDropped&) {
  } catch (...) {
    loop->reportError(std::current_exception());
  }
}

// The closure is a parameter, so it lives in the coroutine frame as long as the task runs.
template <class F>
Detached runClosure(F fn, Loop* loop, AliveFlag alive) {
  try {
    co_await fn().belongingTo(std::move(alive));
  } catch (const TaskDropped&) {
  } catch (...) {
    loop->reportError(std::current_exception());
  }
}

template <class T>
Detached runInto(Task<T> task, Completer<T> completer) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      completer.complete();
    } else {
      completer.complete(co_await std::move(task));
    }
  } catch (...) {
    completer.completeError(std::current_exception());
  }
}

}  // namespace detail

// Hands a task to the loop without waiting for it. It runs at once up to its first wait; an
// error it ends in goes to the loop's error handler. A task that belongs to a widget stops when
// the widget goes; a coroutine lambda needs an owner: ui::spawnFor, or ui::runToEnd.
inline void spawn(Task<void> task) { detail::runDetached(std::move(task), &Loop::current()); }

// Work that must finish whoever started it and wherever the user goes meanwhile: it starts now
// and runs to its end, owned by the app (the container and the providers it reads), and a
// widget awaits the returned future for its own tail, which alone is dropped when the widget
// goes:
//   auto connecting = ui::runToEnd(pickAndConnect(c.container(), id));
//   co_await connecting;                  // the pick and the connect finish in any case…
//   c.showMessage(texts.connected());     // …this line only while the screen stands
// Throws std::logic_error for a task that belongs to a widget (a coroutine taking a SafeContext,
// a BuildContext or a state): it would stop halfway when the widget went.
template <class T>
Future<T> runToEnd(Task<T> task);

// The same for a coroutine lambda, which is kept alive until its task ends; an error goes to the
// loop's error handler. It outlives any widget, so it captures none.
template <class F>
requires std::is_invocable_r_v<Task<void>, F>
void runToEnd(F fn) { detail::runClosure(std::move(fn), &Loop::current(), nullptr); }

// Starts a task at once and returns a future that any number of callers can await.
template <class T>
Future<T> start(Task<T> task) {
  Completer<T> completer;
  auto future = completer.future();
  detail::runInto(std::move(task), std::move(completer));
  return future;
}

template <class T>
Future<T> runToEnd(Task<T> task) {
  if (task.hasOwner()) {
    throw std::logic_error(
        "work that must finish belongs to a widget: it would stop when the "
        "widget goes; give it the container, not the widget's context");
  }
  return start(std::move(task));
}

}  // namespace ui
