#pragma once

// For the implementation files of platform/ only: runs an Asio coroutine on the loop's
// io_context and hands its outcome to core code as a ui::Task.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "ui/loop/asio_access.h"
#include "ui/loop/future.h"

namespace platform::net {

// A time limit on the loop's clock, so that tests pass it in virtual time. When it passes
// first, `abandon` closes what the work holds and the task fails with `timedOut()`; whatever
// the work ends in afterwards is dropped.
struct TimeLimit {
  ui::Duration limit;
  std::function<void()> abandon;
  std::function<std::exception_ptr()> timedOut;
};

// T must be copyable (results reach the task through a ui::Future): hand over large or
// move-only results in a shared_ptr.
template <class T>
ui::Task<T> runOnLoop(boost::asio::awaitable<T> work, std::optional<TimeLimit> limit = {}) {
  ui::Loop& loop = ui::Loop::current();
  ui::Completer<T> outcome;
  std::optional<ui::Loop::TimerId> timer;
  if (limit) {
    timer = loop.addTimer(limit->limit, [outcome, limit]() mutable {
      if (outcome.isCompleted()) return;
      outcome.completeError(limit->timedOut());
      limit->abandon();
    });
  }
  // Completion handlers run outside any loop handler: dispatch drains the microtasks that
  // resume the awaiting core code.
  auto finish = [&loop, outcome, timer](std::exception_ptr error, auto... value) mutable {
    loop.dispatch([&] {
      if (timer) loop.cancelTimer(*timer);
      if (outcome.isCompleted()) return;
      if (error) {
        outcome.completeError(error);
      } else {
        outcome.complete(std::move(value)...);
      }
    });
  };
  boost::asio::co_spawn(ui::ioContext(loop), std::move(work), std::move(finish));
  co_return co_await outcome.future();
}

}  // namespace platform::net
