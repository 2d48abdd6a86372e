#pragma once

// The core's event loop. Every line of the core runs on the thread that runs its Loop.
//
// Order of work, as the screens and listeners rely on it: a handler (posted work, a timer, an
// input event) runs, then the microtask queue is drained, then the next handler. Frames run as
// handlers too; their post-frame callbacks run right after the frame, before anything else.
//
// In tests the loop runs on virtual time: pump(d) fires the due timers in order, draining
// microtasks between them, without waiting for real time to pass.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace ui {

namespace detail {
struct LoopInbox;
}

using Duration = std::chrono::microseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

enum class LoopClock { real, virtualTime };

class Loop {
 public:
  explicit Loop(LoopClock clock = LoopClock::real);
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // The loop of the calling thread; throws std::logic_error when the thread has none.
  static Loop& current();
  static Loop* currentOrNull();

  TimePoint now() const;
  bool isVirtual() const;

  // Thread-safe: runs fn as a handler on the loop's thread.
  void post(std::function<void()> fn);
  // Loop thread only.
  void scheduleMicrotask(std::function<void()> fn);
  void drainMicrotasks();
  // Runs fn as a handler now: fn, then the microtasks it queued.
  void dispatch(const std::function<void()>& fn);

  // Timers. A periodic timer fires at start + k * interval.
  using TimerId = std::uint64_t;
  TimerId addTimer(Duration delay, std::function<void()> fn);
  TimerId addPeriodicTimer(Duration interval, std::function<void()> fn);
  void cancelTimer(TimerId id);
  bool timerActive(TimerId id) const;
  std::size_t pendingTimers() const;

  // Frames: the widget layer installs the frame function; a requested frame runs once as a
  // handler however often it was requested, then the post-frame callbacks.
  void setFrameFunction(std::function<void()> frame);
  void requestFrame();
  bool frameRequested() const;
  // While held, requested frames wait (the renderer has not shown the last one yet); they
  // run as one when the hold ends.
  void holdFrames(bool hold);
  bool framesHeld() const;
  void addPostFrameCallback(std::function<void()> fn);

  // Errors that nobody awaited (detached tasks, throwing handlers) end up here.
  void setErrorHandler(std::function<void(std::exception_ptr)> handler);
  void reportError(std::exception_ptr error);

  // Real clock: runs until stop(). Thread-safe stop.
  void run();
  void stop();

  // Runs posted work, I/O completions and timers due at the current time, without advancing
  // virtual time. With a virtual clock, pump(d) then advances the clock by d, firing the timers
  // that fall due on the way, each at its own time.
  void pump(Duration d = Duration::zero());
  template <class Rep, class Period>
  void pump(std::chrono::duration<Rep, Period> d) {
    pump(std::chrono::duration_cast<Duration>(d));
  }
  // Waits for real I/O (sockets, threads posting back) until done() holds or the real-time
  // limit passes, without advancing virtual time. Returns done().
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Whether some LoopWork is still under way.
  bool hasWorkInFlight() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  friend class LoopWork;
  void postFrame();
  std::unique_ptr<Impl> impl_;
};

// Work under way that ends back on the loop: on another thread, or I/O the loop waits for. The
// way back from a thread stays safe when the loop is gone first (the result is then dropped),
// and the loop knows of the work until it ends or its result has run, so that a teardown can
// wait for it:
//   loop.runUntil([&] { return !loop.hasWorkInFlight(); });
class LoopWork {
 public:
  // On the loop's thread.
  explicit LoopWork(Loop& loop);
  // Without a call of finish: the work ended with nothing to say.
  ~LoopWork();
  LoopWork(const LoopWork&) = delete;
  LoopWork& operator=(const LoopWork&) = delete;

  // From any thread, once: fn runs as a handler on the loop, if the loop is still there.
  void finish(std::function<void()> fn);

 private:
  std::shared_ptr<detail::LoopInbox> inbox_;
  bool finished_ = false;
};

}  // namespace ui
