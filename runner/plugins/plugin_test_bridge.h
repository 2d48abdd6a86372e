#pragma once

// For a plug-in's tests: the core's loop and the program's GLib loop turned together on the
// test's thread, joined by a messenger as in the program.

#include <glib.h>

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>

#include "ui/channels/thread_messenger.h"
#include "ui/loop/future.h"
#include "ui/loop/loop.h"

namespace runner {

class PluginTestBridge {
 public:
  PluginTestBridge()
      : messenger_(loop_,
                   [this](std::function<void()> fn) { toNative_.push_back(std::move(fn)); }) {}

  ui::BinaryMessenger& core() { return messenger_.core(); }
  ui::BinaryMessenger& native() { return messenger_.native(); }

  // Turns both sides until `done` or the deadline; whether it was done.
  bool turn(const std::function<bool()>& done, int ms = 15000) {
    const gint64 deadline = g_get_monotonic_time() + gint64(ms) * 1000;
    auto turnOnce = [&] {
      while (!toNative_.empty()) {
        auto fn = std::move(toNative_.front());
        toNative_.pop_front();
        fn();
      }
      loop_.pump();
      return done();
    };
    while (!turnOnce() && g_get_monotonic_time() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
    }
    return done();
  }

  // Runs the task to its end and answers it; throws when it does not end in time.
  template <typename T>
  T finish(ui::Task<T> task) {
    auto done = ui::start(std::move(task));
    if (!turn([&] { return done.isCompleted(); })) throw std::runtime_error("the call did not end");
    return done.await_resume();
  }

 private:
  ui::Loop loop_;
  std::deque<std::function<void()>> toNative_;
  ui::ThreadMessenger messenger_;
};

}  // namespace runner
