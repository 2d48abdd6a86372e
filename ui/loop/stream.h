/*
 * Links a producer to its listeners through a state that the controller owns and that streams and
 * subscriptions reach only weakly. Listening adds an entry to that state, and cancelling removes
 * it. Sending queues one microtask for each entry present at that moment, so it must happen on a
 * thread that has a loop.
 */
#pragma once

// Streams of events on the loop. A StreamController broadcasts to its current listeners; each
// event reaches a listener as a microtask, in order, and never after that listener cancelled.

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ui/loop/loop.h"

namespace ui {

// Destroying a Subscription does not cancel it: the listener stays registered until cancel is
// called or the controller closes or goes away.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  void cancel() {
    // Emptied before the call, so a second or nested cancel does nothing.
    if (auto fn = std::exchange(cancel_, {})) fn();
  }
  bool active() const { return bool(cancel_); }

 private:
  std::function<void()> cancel_;
};

template <class T>
struct StreamListener {
  std::function<void(const T&)> onData;
  std::function<void(std::exception_ptr)> onError;
  std::function<void()> onDone;
};

template <class T>
class Stream {
 public:
  using Subscribe = std::function<Subscription(StreamListener<T>)>;
  Stream() = default;
  explicit Stream(Subscribe subscribe) : subscribe_(std::move(subscribe)) {}

  bool valid() const { return bool(subscribe_); }
  // Needs a valid stream; on a default-constructed one the empty function throws
  // std::bad_function_call.
  Subscription listen(std::function<void(const T&)> onData,
                      std::function<void(std::exception_ptr)> onError = {},
                      std::function<void()> onDone = {}) const {
    return subscribe_(StreamListener<T>{std::move(onData), std::move(onError), std::move(onDone)});
  }

 private:
  Subscribe subscribe_;
};

template <class T>
class StreamController {
 public:
  // onListen runs when the first listener joins an empty list, so it can run again after all have
  // left.
  StreamController(std::function<void()> onListen = {}, std::function<void()> onCancel = {})
      : state_(std::make_shared<State>()) {
    state_->onListen = std::move(onListen);
    state_->onCancel = std::move(onCancel);
  }

  Stream<T> stream() const {
    std::weak_ptr<State> weak = state_;
    return Stream<T>([weak](StreamListener<T> listener) {
      auto state = weak.lock();
      if (!state) return Subscription();
      auto entry = std::make_shared<Entry>(Entry{std::move(listener), true});
      bool first = state->entries.empty();
      state->entries.push_back(entry);
      // The entry is already in the list, so events added from within onListen reach it.
      if (first && state->onListen) state->onListen();
      return Subscription([weak, entry] {
        // Silences microtasks already queued for this listener, even when the controller is gone.
        entry->active = false;
        auto state = weak.lock();
        if (!state) return;
        std::erase(state->entries, entry);
        if (state->entries.empty() && state->onCancel) state->onCancel();
      });
    });
  }

  bool hasListener() const { return !state_->entries.empty(); }

  void add(T value) {
    // One value shared by all listeners, however often the function holding it is copied.
    auto shared = std::make_shared<T>(std::move(value));
    deliver([shared](Entry& e) {
      if (e.listener.onData) e.listener.onData(*shared);
    });
  }
  void addError(std::exception_ptr error) {
    deliver([error](Entry& e) {
      if (e.listener.onError) e.listener.onError(error);
    });
  }
  void close() {
    deliver([](Entry& e) {
      e.active = false;
      if (e.listener.onDone) e.listener.onDone();
    });
    // New events reach nobody from here on, while the queued microtasks keep their entries alive,
    // so earlier events still arrive before onDone.
    state_->entries.clear();
  }

 private:
  struct Entry {
    StreamListener<T> listener;
    bool active;
  };
  struct State {
    std::vector<std::shared_ptr<Entry>> entries;
    std::function<void()> onListen, onCancel;
  };

  void deliver(std::function<void(Entry&)> fn) {
    Loop& loop = Loop::current();
    for (auto& entry : state_->entries) {
      loop.scheduleMicrotask([entry, fn] {
        // Checked when the microtask runs, since the listener may have cancelled after the event
        // was queued.
        if (entry->active) fn(*entry);
      });
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace ui
