/*
 * Runs handlers, microtasks, timers and frames one at a time on top of a Boost.Asio io_context.
 * Posted functions and due timers go through dispatch, which makes the loop current, reports what
 * they throw and drains the microtasks before the next one starts. Timers sit in a map beside a
 * heap of due times; on the real clock one steady_timer waits for the earliest, on the virtual
 * clock pump moves time forward. LoopWork brings its result in through post and shares an inbox
 * with the loop, so it can outlive it.
 */
#include "ui/loop/loop.h"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/loop/asio_access.h"

namespace ui {

namespace detail {
// Shared by a loop and the LoopWork under way: `loop` is null once the loop is gone.
struct LoopInbox {
  std::mutex mutex;
  Loop* loop = nullptr;
  std::size_t inFlight = 0;
};
}  // namespace detail

namespace {
thread_local Loop* currentLoop = nullptr;

TimePoint realNow() {
  return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}
}  // namespace

struct Loop::Impl {
  explicit Impl(LoopClock c) : clock(c), wake(io) {}

  struct TimerRecord {
    TimePoint due;
    Duration period;  // zero for one-shot timers
    std::function<void()> fn;
  };
  using DueEntry = std::pair<TimePoint, TimerId>;

  // Declared before `wake`, which is built on it and must be destroyed first.
  boost::asio::io_context io;
  LoopClock clock;
  TimePoint virtualNow{};
  boost::asio::steady_timer wake;
  // The due time `wake` is waiting for, or max when it waits for none.
  TimePoint armedFor = TimePoint::max();

  std::deque<std::function<void()>> microtasks;
  // Live timers by id, and a min-heap of (due, id) in which a cancelled or rescheduled timer
  // leaves a stale entry behind, skipped when it surfaces: no ordered tree to rebalance.
  std::unordered_map<TimerId, TimerRecord> timers;
  std::vector<DueEntry> dueHeap;
  // Ids are not reused, so an old heap entry can't match a newer timer.
  TimerId nextTimerId = 1;

  // Ties fire in the order the timers were added.
  static bool later(const DueEntry& a, const DueEntry& b) { return a > b; }

  void pushDue(TimePoint due, TimerId id) {
    dueHeap.emplace_back(due, id);
    std::push_heap(dueHeap.begin(), dueHeap.end(), later);
  }

  void popDue() {
    std::pop_heap(dueHeap.begin(), dueHeap.end(), later);
    dueHeap.pop_back();
  }

  // A periodic timer keeps its id when it moves on, so the due time has to match too.
  bool stale(const DueEntry& entry) const {
    auto it = timers.find(entry.second);
    return it == timers.end() || it->second.due != entry.first;
  }

  // The earliest live due time, dropping stale entries on the way.
  std::optional<TimePoint> nextDue() {
    while (!dueHeap.empty() && stale(dueHeap.front())) popDue();
    if (dueHeap.empty()) return std::nullopt;
    return dueHeap.front().first;
  }

  // Keeps a loop that cancels many timers from holding their entries until they fall due.
  void compactAfterCancel() {
    // Rebuilds only a heap of more than 64 entries of which over half are stale: with 100 entries,
    // 40 live timers lead to a rebuild and 60 do not.
    if (dueHeap.size() <= 64 || dueHeap.size() <= 2 * timers.size()) return;
    std::erase_if(dueHeap, [this](const DueEntry& entry) { return stale(entry); });
    std::make_heap(dueHeap.begin(), dueHeap.end(), later);
  }

  std::function<void()> frame;
  bool frameRequested = false;
  bool framePosted = false;
  bool framesHeld = false;
  std::vector<std::function<void()>> postFrame;

  std::function<void(std::exception_ptr)> errorHandler;
  std::shared_ptr<detail::LoopInbox> inbox = std::make_shared<detail::LoopInbox>();
};

Loop::Loop(LoopClock clock) : impl_(std::make_unique<Impl>(clock)) {
  impl_->inbox->loop = this;
  // A second loop on the thread doesn't take over while the first stands; it is current only while
  // it dispatches.
  if (!currentLoop) currentLoop = this;
}

Loop::~Loop() {
  {
    // Waits for a finish() that is just posting; later ones find null and drop their result.
    std::lock_guard lock(impl_->inbox->mutex);
    impl_->inbox->loop = nullptr;
  }
  if (currentLoop == this) currentLoop = nullptr;
}

bool Loop::hasWorkInFlight() const {
  std::lock_guard lock(impl_->inbox->mutex);
  return impl_->inbox->inFlight > 0;
}

LoopWork::LoopWork(Loop& loop) : inbox_(loop.impl().inbox) {
  std::lock_guard lock(inbox_->mutex);
  ++inbox_->inFlight;
}

LoopWork::~LoopWork() {
  if (finished_) return;
  std::lock_guard lock(inbox_->mutex);
  --inbox_->inFlight;
}

void LoopWork::finish(std::function<void()> fn) {
  if (std::exchange(finished_, true)) throw std::logic_error("LoopWork finished twice");
  std::lock_guard lock(inbox_->mutex);
  if (!inbox_->loop) return;
  // Counted until the result has run, so that a wait for the work sees its effects.
  inbox_->loop->post([inbox = inbox_, fn = std::move(fn)] {
    {
      // Unlocked again before fn runs, as fn may start new LoopWork, whose constructor takes this
      // mutex.
      std::lock_guard lock(inbox->mutex);
      --inbox->inFlight;
    }
    fn();
  });
}

Loop& Loop::current() {
  if (!currentLoop) throw std::logic_error("no event loop on this thread");
  return *currentLoop;
}

Loop* Loop::currentOrNull() { return currentLoop; }

TimePoint Loop::now() const {
  return impl_->clock == LoopClock::virtualTime ? impl_->virtualNow : realNow();
}

bool Loop::isVirtual() const { return impl_->clock == LoopClock::virtualTime; }

void Loop::post(std::function<void()> fn) {
  boost::asio::post(impl_->io, [this, fn = std::move(fn)] { dispatch(fn); });
}

void Loop::scheduleMicrotask(std::function<void()> fn) {
  impl_->microtasks.push_back(std::move(fn));
}

void Loop::drainMicrotasks() {
  auto& queue = impl_->microtasks;
  // Also runs what microtasks queue meanwhile; one that keeps queueing itself would hold up the
  // handlers.
  while (!queue.empty()) {
    auto fn = std::move(queue.front());
    queue.pop_front();
    try {
      fn();
    } catch (...) {
      reportError(std::current_exception());
    }
  }
}

void Loop::dispatch(const std::function<void()>& fn) {
  // With loop A current, a handler of loop B sees B in Loop::current(), and A is current again
  // afterwards. It is restored after the drain, so microtasks see B too.
  Loop* outer = currentLoop;
  currentLoop = this;
  try {
    fn();
  } catch (...) {
    reportError(std::current_exception());
  }
  drainMicrotasks();
  currentLoop = outer ? outer : this;
}

namespace {

void armWake(Loop& loop, Loop::Impl& impl);

void fireDueTimers(Loop& loop, Loop::Impl& impl, TimePoint limit) {
  for (auto next = impl.nextDue(); next && *next <= limit; next = impl.nextDue()) {
    // nextDue has dropped the stale entries, so the front is live and its record exists.
    const auto [due, id] = impl.dueHeap.front();
    impl.popDue();
    auto it = impl.timers.find(id);
    // On the virtual clock a callback sees its own due time as now(), or the current time if it is
    // overdue: the clock doesn't go back.
    if (impl.clock == LoopClock::virtualTime && due > impl.virtualNow) impl.virtualNow = due;
    std::function<void()> fn;
    // The next due time counts from the last one, not from now: a 10 ms timer first due at 10 with
    // a limit of 35 fires for 10, 20 and 30 and leaves 40.
    if (it->second.period > Duration::zero()) {
      // Rescheduled before the callback runs, so that the callback may cancel it.
      it->second.due = due + it->second.period;
      impl.pushDue(it->second.due, id);
      // A copy, since the callback may cancel the timer and destroy the stored function while it
      // runs.
      fn = it->second.fn;
    } else {
      fn = std::move(it->second.fn);
      impl.timers.erase(it);
    }
    loop.dispatch(fn);
  }
  armWake(loop, impl);
}

void armWake(Loop& loop, Loop::Impl& impl) {
  if (impl.clock != LoopClock::real) return;
  TimePoint first = impl.nextDue().value_or(TimePoint::max());
  if (first == impl.armedFor) return;
  impl.armedFor = first;
  if (first == TimePoint::max()) {
    impl.wake.cancel();
    return;
  }
  // Setting a new expiry cancels the wait under way; a handler already queued then finds another
  // armedFor and does nothing.
  impl.wake.expires_at(std::chrono::steady_clock::time_point(first.time_since_epoch()));
  impl.wake.async_wait([&loop, &impl, first](const boost::system::error_code& error) {
    if (error || impl.armedFor != first) return;
    // Cleared first, so that armWake sets a new wait even for the same time.
    impl.armedFor = TimePoint::max();
    fireDueTimers(loop, impl, realNow());
  });
}

}  // namespace

Loop::TimerId Loop::addTimer(Duration delay, std::function<void()> fn) {
  if (delay < Duration::zero()) delay = Duration::zero();
  TimerId id = impl_->nextTimerId++;
  TimePoint due = now() + delay;
  impl_->timers.emplace(id, Impl::TimerRecord{due, Duration::zero(), std::move(fn)});
  impl_->pushDue(due, id);
  armWake(*this, *impl_);
  return id;
}

Loop::TimerId Loop::addPeriodicTimer(Duration interval, std::function<void()> fn) {
  if (interval <= Duration::zero()) throw std::invalid_argument("periodic timer needs an interval");
  TimerId id = impl_->nextTimerId++;
  TimePoint due = now() + interval;
  impl_->timers.emplace(id, Impl::TimerRecord{due, interval, std::move(fn)});
  impl_->pushDue(due, id);
  armWake(*this, *impl_);
  return id;
}

void Loop::cancelTimer(TimerId id) {
  auto it = impl_->timers.find(id);
  if (it == impl_->timers.end()) return;
  impl_->timers.erase(it);
  impl_->compactAfterCancel();
  armWake(*this, *impl_);
}

bool Loop::timerActive(TimerId id) const { return impl_->timers.contains(id); }

std::size_t Loop::pendingTimers() const { return impl_->timers.size(); }

void Loop::setFrameFunction(std::function<void()> frame) { impl_->frame = std::move(frame); }

void Loop::requestFrame() {
  if (impl_->frameRequested) return;
  impl_->frameRequested = true;
  if (!impl_->framesHeld) postFrame();
}

void Loop::holdFrames(bool hold) {
  impl_->framesHeld = hold;
  // If a hold began and ended before the posted frame ran, that frame is still queued and a second
  // one would be too many.
  if (!hold && impl_->frameRequested && !impl_->framePosted) postFrame();
}

void Loop::postFrame() {
  impl_->framePosted = true;
  post([this] {
    impl_->framePosted = false;
    // Held since it was posted: it runs when the hold ends.
    if (impl_->framesHeld) return;
    // Cleared before the frame function, so a request made inside it posts another frame.
    impl_->frameRequested = false;
    if (impl_->frame) impl_->frame();
    // Callbacks added during these callbacks wait for the next frame.
    auto callbacks = std::exchange(impl_->postFrame, {});
    for (auto& fn : callbacks) {
      try {
        fn();
      } catch (...) {
        reportError(std::current_exception());
      }
    }
  });
}

bool Loop::frameRequested() const { return impl_->frameRequested; }

bool Loop::framesHeld() const { return impl_->framesHeld; }

void Loop::addPostFrameCallback(std::function<void()> fn) {
  // Doesn't ask for a frame; fn waits until one is requested.
  impl_->postFrame.push_back(std::move(fn));
}

void Loop::setErrorHandler(std::function<void(std::exception_ptr)> handler) {
  impl_->errorHandler = std::move(handler);
}

void Loop::reportError(std::exception_ptr error) {
  if (impl_->errorHandler) {
    impl_->errorHandler(error);
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::cerr << "unhandled error: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "unhandled error\n";
  }
}

void Loop::run() {
  auto guard = boost::asio::make_work_guard(impl_->io);
  impl_->io.restart();
  impl_->io.run();
}

void Loop::stop() { impl_->io.stop(); }

namespace {
void pollIo(Loop::Impl& impl) {
  // An io_context that ran out of work or was stopped runs nothing until it is restarted.
  impl.io.restart();
  impl.io.poll();
}
}  // namespace

void Loop::pump(Duration d) {
  auto& impl = *impl_;
  drainMicrotasks();  // queued by test code outside any handler
  if (impl.clock == LoopClock::real) {
    pollIo(impl);
    if (d > Duration::zero()) {
      impl.io.restart();
      impl.io.run_for(d);
    }
    return;
  }
  pollIo(impl);
  fireDueTimers(*this, impl, impl.virtualNow);
  pollIo(impl);
  TimePoint target = impl.virtualNow + d;
  // Stops at each due time, so what a timer posts runs before the next timer: pump(30 ms) with
  // timers due in 10 and 25 ms runs both in turn and ends at 30.
  for (auto next = impl.nextDue(); next && *next <= target; next = impl.nextDue()) {
    fireDueTimers(*this, impl, *next);
    pollIo(impl);
  }
  impl.virtualNow = target;
  pollIo(impl);
}

bool Loop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto& impl = *impl_;
  // Without it run_one_for would return at once when idle, and this would spin until the deadline.
  auto guard = boost::asio::make_work_guard(impl.io);
  auto deadline = std::chrono::steady_clock::now() + limit;
  drainMicrotasks();
  while (!done()) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= decltype(left)::zero()) break;
    impl.io.restart();
    // Waits in steps of at most 20 ms, so done() is checked even when no handler runs.
    impl.io.run_one_for(std::min<decltype(left)>(left, std::chrono::milliseconds(20)));
    // Virtual time stands still here: only timers due by now fire, while the deadline is real
    // time.
    if (impl.clock == LoopClock::virtualTime) fireDueTimers(*this, impl, impl.virtualNow);
  }
  return done();
}

boost::asio::io_context& ioContext(Loop& loop) { return loop.impl().io; }

}  // namespace ui
