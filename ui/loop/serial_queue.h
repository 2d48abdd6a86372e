#pragma once

// Runs operations strictly one after another, in the order they were queued; a failing
// operation fails only its own caller.

#include <functional>
#include <utility>

#include "ui/loop/future.h"

namespace ui {

class SerialQueue {
 public:
  template <class T>
  Task<T> run(std::function<Task<T>()> operation) {
    Future<void> previous = tail_;
    Completer<void> mine;
    tail_ = mine.future();
    if (previous.valid()) co_await previous;  // never fails: released below in any case
    struct Release {
      Completer<void>& c;
      ~Release() { c.complete(); }
    } release{mine};
    co_return co_await operation();
  }

  bool idle() const { return !tail_.valid() || tail_.isCompleted(); }

 private:
  Future<void> tail_;
};

}  // namespace ui
