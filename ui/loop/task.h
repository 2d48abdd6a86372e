#pragma once

// The core's one coroutine type. A Task is lazy: it starts when awaited, or when handed to
// the loop with ui::spawn / ui::start. Exceptions propagate to the awaiter.
//
// A task can belong to something that dies: a widget's state, a screen's context. Once that
// owner is gone the task's own code never runs again: it does not start, or at its next
// wake-up it is dropped, and its awaiter gets TaskDropped (a task handed to the loop just
// ends). Work it awaits from elsewhere (a notifier's save, a request) still runs to its end;
// work that must finish runs with ui::runToEnd (ui/loop/future.h). A coroutine belongs to its
// first argument that has an `aliveFlag()` (a member coroutine of a state belongs to that
// state); ui::spawnFor (ui/screen/spawn_for.h) gives a lambda to a state or a context.

#include <concepts>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace ui {

template <class T = void>
class Task;

// What the awaiter of a dropped task gets.
struct TaskDropped : std::exception {
  const char* what() const noexcept override { return "the task's owner is gone"; }
};

// A flag that stays true while its owner lives; tasks that belong to the owner hold it.
using AliveFlag = std::shared_ptr<const bool>;

template <class T>
concept HasLifetime = requires(const T& owner) {
  { owner.aliveFlag() } -> std::convertible_to<AliveFlag>;
};

namespace detail {

struct TaskPromiseBase;

// Stands between a guarded task and what it awaits: resumes the task while its owner lives,
// else drops it and wakes the task's own awaiter.
struct Resumer {
  struct promise_type {
    std::coroutine_handle<> task;
    TaskPromiseBase* owner = nullptr;

    Resumer get_return_object() noexcept {
      return {std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct Final {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> self) noexcept;
      void await_resume() noexcept {}
    };
    Final final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
  std::coroutine_handle<promise_type> handle;
};

inline Resumer makeResumer() { co_return; }

template <class A>
decltype(auto) awaiterOf(A&& awaitable) {
  if constexpr (requires { std::forward<A>(awaitable).operator co_await(); }) {
    return std::forward<A>(awaitable).operator co_await();
  } else if constexpr (requires { operator co_await(std::forward<A>(awaitable)); }) {
    return operator co_await(std::forward<A>(awaitable));
  } else {
    return std::forward<A>(awaitable);
  }
}

// An awaiter of an lvalue stays a reference; temporaries move in.
template <class A>
using StoredAwaiter =
    std::conditional_t<std::is_lvalue_reference_v<decltype(awaiterOf(std::declval<A>()))>,
                       decltype(awaiterOf(std::declval<A>())),
                       std::remove_cvref_t<decltype(awaiterOf(std::declval<A>()))>>;

template <class Inner>
struct GuardedAwaiter {
  Inner inner;
  TaskPromiseBase* promise;
  std::coroutine_handle<Resumer::promise_type> resumer{};

  GuardedAwaiter(Inner&& awaiter, TaskPromiseBase* p)
      : inner(std::forward<Inner>(awaiter)), promise(p) {}
  GuardedAwaiter(const GuardedAwaiter&) = delete;
  GuardedAwaiter& operator=(const GuardedAwaiter&) = delete;
  ~GuardedAwaiter() {
    if (resumer) resumer.destroy();
  }

  bool await_ready() { return inner.await_ready(); }
  template <class P>
  auto await_suspend(std::coroutine_handle<P> self);
  decltype(auto) await_resume() { return inner.await_resume(); }
};

struct TaskPromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  AliveFlag alive;  // null: the task belongs to nobody

  TaskPromiseBase() = default;
  // A coroutine whose arguments include an owner belongs to the first one.
  template <class... Args>
  requires(HasLifetime<std::remove_cvref_t<Args>> || ...) explicit TaskPromiseBase(Args&... args) {
    (claim(args) || ...);
  }

  template <class A>
  GuardedAwaiter<StoredAwaiter<A>> await_transform(A&& awaitable) {
    return {awaiterOf(std::forward<A>(awaitable)), this};
  }

  std::suspend_always initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
      auto next = self.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }

 private:
  template <class A>
  bool claim(const A& arg) {
    if constexpr (HasLifetime<A>) {
      alive = arg.aliveFlag();
      return true;
    } else {
      return false;
    }
  }
};

inline std::coroutine_handle<> Resumer::promise_type::Final::await_suspend(
    std::coroutine_handle<promise_type> self) noexcept {
  promise_type& p = self.promise();
  if (!p.owner->alive || *p.owner->alive) return p.task;
  p.owner->error = std::make_exception_ptr(TaskDropped());
  return p.owner->continuation ? p.owner->continuation : std::noop_coroutine();
}

template <class Inner>
template <class P>
auto GuardedAwaiter<Inner>::await_suspend(std::coroutine_handle<P> self) {
  std::coroutine_handle<> next = self;
  if (promise->alive) {
    resumer = makeResumer().handle;
    resumer.promise().task = self;
    resumer.promise().owner = promise;
    next = resumer;
  }
  return inner.await_suspend(next);
}

template <class T>
struct TaskPromise : TaskPromiseBase {
  using TaskPromiseBase::TaskPromiseBase;
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  template <class U = T>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
  using TaskPromiseBase::TaskPromiseBase;
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void take() {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  using value_type = T;

  Task() = default;
  explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  bool valid() const noexcept { return bool(handle_); }
  // Whether it stops when its owner goes (see the top of this file).
  bool hasOwner() const noexcept { return handle_ && handle_.promise().alive; }
  // Gives the task to an owner: see the top of this file. Before it starts.
  Task&& belongingTo(AliveFlag alive) && {
    if (alive) handle_.promise().alive = std::move(alive);
    return std::move(*this);
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiter) noexcept {
    auto& promise = handle_.promise();
    if (promise.alive && !*promise.alive) {
      // Its owner went before it started: none of its code runs.
      promise.error = std::make_exception_ptr(TaskDropped());
      return awaiter;
    }
    promise.continuation = awaiter;
    return handle_;
  }
  T await_resume() { return handle_.promise().take(); }

 private:
  std::coroutine_handle<promise_type> handle_;
};

namespace detail {
template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}
}  // namespace detail

}  // namespace ui
