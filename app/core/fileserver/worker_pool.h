#pragma once

// Threads for the file work that must not hold up the loop (hashing of large files, writing
// of saved files), and the way back to the loop with the result.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/worker_threads.h"
#include "ui/loop/future.h"
#include "ui/loop/loop.h"

namespace app {

// Hands a job to some other thread.
using OffLoop = std::function<void(std::function<void()>)>;

class WorkerPool : public platform::WorkerThreads {
 public:
  using WorkerThreads::WorkerThreads;

  OffLoop offLoop() {
    return [this](std::function<void()> job) { post(std::move(job)); };
  }

  // One pool for the whole process, a thread per core.
  static WorkerPool& shared();
};

namespace detail {
template <class T>
ui::Task<T> awaitResult(ui::Future<T> result) {
  co_return co_await result;
}
}  // namespace detail

// Runs `work` through `offLoop` at once and resumes the awaiting caller on its loop with the
// result or the error. The loop counts the work until its result is back, so that a teardown
// can wait for it; a loop gone first drops the result. Not a coroutine itself: g++ 12
// mishandles moved captures built inside one.
template <class T>
ui::Task<T> onWorker(const OffLoop& offLoop, std::function<T()> work) {
  ui::Completer<T> done;
  auto future = done.future();
  auto underWay = std::make_shared<ui::LoopWork>(ui::Loop::current());
  offLoop([underWay, done, work = std::move(work)]() mutable {
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    try {
      if constexpr (std::is_void_v<T>) {
        work();
        value = true;
      } else {
        value = work();
      }
    } catch (...) {
      error = std::current_exception();
    }
    underWay->finish([done = std::move(done), value = std::move(value), error]() mutable {
      if (error) {
        done.completeError(error);
      } else if constexpr (std::is_void_v<T>) {
        done.complete();
      } else {
        done.complete(std::move(*value));
      }
    });
  });
  return detail::awaitResult(std::move(future));
}

}  // namespace app
