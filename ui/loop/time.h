#pragma once

// Waits and time limits on the loop's clock.

#include <coroutine>
#include <stdexcept>
#include <type_traits>

#include "ui/loop/future.h"
#include "ui/loop/loop.h"

namespace ui {

class TimeoutException : public std::runtime_error {
 public:
  TimeoutException() : std::runtime_error("time limit passed") {}
};

struct DelayAwaiter {
  Duration wait;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const {
    Loop::current().addTimer(wait, [handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}
};

template <class Rep, class Period>
DelayAwaiter delay(std::chrono::duration<Rep, Period> wait) {
  return {std::chrono::duration_cast<Duration>(wait)};
}

// Waits for the future at most `limit`, then throws TimeoutException. The work itself is not
// cancelled: it runs on and its side effects land.
template <class T, class Rep, class Period>
Task<T> timeout(Future<T> work, std::chrono::duration<Rep, Period> limit) {
  Completer<T> first;
  Loop& loop = Loop::current();
  auto timer = loop.addTimer(std::chrono::duration_cast<Duration>(limit), [first]() mutable {
    if (!first.isCompleted()) first.completeError(std::make_exception_ptr(TimeoutException()));
  });
  work.whenComplete([first, work, timer, &loop]() mutable {
    loop.cancelTimer(timer);
    if (first.isCompleted()) return;
    if (work.hasError()) {
      try {
        (void)work.await_resume();
      } catch (...) {
        first.completeError(std::current_exception());
      }
    } else if constexpr (std::is_void_v<T>) {
      first.complete();
    } else {
      first.complete(work.await_resume());
    }
  });
  co_return co_await first.future();
}

template <class T, class Rep, class Period>
Task<T> timeout(Task<T> work, std::chrono::duration<Rep, Period> limit) {
  return timeout(start(std::move(work)), limit);
}

// A handle on a loop timer. Like the platform's timers it does not cancel itself when dropped:
// whoever starts one cancels it (state objects in dispose).
class Timer {
 public:
  Timer() = default;

  template <class Rep, class Period>
  static Timer oneShot(std::chrono::duration<Rep, Period> wait, std::function<void()> fn) {
    Loop& loop = Loop::current();
    return Timer(&loop, loop.addTimer(std::chrono::duration_cast<Duration>(wait), std::move(fn)));
  }
  template <class Rep, class Period>
  static Timer periodic(std::chrono::duration<Rep, Period> interval, std::function<void()> fn) {
    Loop& loop = Loop::current();
    return Timer(&loop, loop.addPeriodicTimer(std::chrono::duration_cast<Duration>(interval),
                                              std::move(fn)));
  }

  bool isActive() const { return loop_ && loop_->timerActive(id_); }
  void cancel() {
    if (loop_) loop_->cancelTimer(id_);
  }

 private:
  Timer(Loop* loop, Loop::TimerId id) : loop_(loop), id_(id) {}
  Loop* loop_ = nullptr;
  Loop::TimerId id_ = 0;
};

}  // namespace ui
