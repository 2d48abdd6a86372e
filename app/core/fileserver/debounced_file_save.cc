/*
 * Saves a text to a file once a burst of changes has gone quiet. markChanged sets the dirty flag
 * and arms a timer; the timer, or flush, queues a turn that encodes the text on the loop and hands
 * the write to a worker. The state is shared, so a write under way can finish after its owner is
 * gone. The queue keeps writes from overlapping.
 */
#include "app/core/fileserver/debounced_file_save.h"

#include "platform/settings/atomic_file.h"
#include "ui/loop/serial_queue.h"

namespace app {

struct DebouncedFileSave::State {
  Encode encode;
  OffLoop offLoop;
  ui::Duration delay;
  std::optional<std::filesystem::path> file;
  bool dirty = false;
  bool alive = true;
  std::optional<ui::Loop::TimerId> timer;
  ui::TimePoint lastChange;
  ui::Loop* loop = nullptr;
  ui::SerialQueue writes;

  void cancelTimer() {
    if (timer) loop->cancelTimer(*timer);
    timer.reset();
  }
};

namespace {

ui::Task<void> saveNow(std::shared_ptr<DebouncedFileSave::State> state);

ui::Task<void> writeInTurn(std::shared_ptr<DebouncedFileSave::State> state) {
  // Checked when the turn comes, not when it was queued: an earlier turn may have saved the
  // change, or discard or the destructor may have intervened.
  if (!state->alive || !state->dirty || !state->file) co_return;
  // Cleared before encoding, so a change made while the worker writes sets it again and is not
  // lost.
  state->dirty = false;
  std::string text;
  try {
    text = state->encode();
  } catch (...) {
    state->dirty = true;
    co_return;
  }
  // A copy, because setFile may change the path while the write is awaited.
  auto file = *state->file;
  try {
    std::function<void()> write = [file, text = std::move(text)] {
      platform::replaceFileAtomically(file, text);
    };
    co_await onWorker(state->offLoop, std::move(write));
  } catch (...) {
    state->dirty = true;
  }
}

ui::Task<void> saveNow(std::shared_ptr<DebouncedFileSave::State> state) {
  // This save covers the pending change, so its timer is no longer needed.
  state->cancelTimer();
  std::function<ui::Task<void>()> turn = [state] { return writeInTurn(state); };
  co_await state->writes.run(std::move(turn));
}

}  // namespace

DebouncedFileSave::DebouncedFileSave(Encode encode, OffLoop offLoop, ui::Duration delay)
    : state_(std::make_shared<State>()) {
  state_->encode = std::move(encode);
  state_->offLoop = std::move(offLoop);
  state_->delay = delay;
  state_->loop = &ui::Loop::current();
}

DebouncedFileSave::~DebouncedFileSave() {
  state_->alive = false;
  state_->cancelTimer();
}

void DebouncedFileSave::setFile(std::filesystem::path file) { state_->file = std::move(file); }

const std::optional<std::filesystem::path>& DebouncedFileSave::file() const { return state_->file; }

bool DebouncedFileSave::dirty() const { return state_->dirty; }

// One timer per burst: when it falls due before the quiet time after the last change has
// passed, it waits out the rest (re-arming a timer for every hashed file costs a system call).
static void armSave(const std::shared_ptr<DebouncedFileSave::State>& state, ui::Duration wait) {
  // A weak pointer, so that a waiting timer does not keep the state alive.
  std::weak_ptr<DebouncedFileSave::State> weak = state;
  state->timer = state->loop->addTimer(wait, [weak] {
    auto state = weak.lock();
    if (!state) return;
    state->timer.reset();
    // With a delay of 2 s and changes at 0 and 1.5 s, the timer fires at 2 s, finds 0.5 s of quiet
    // and waits another 1.5 s, so the save starts at 3.5 s.
    auto quiet = state->loop->now() - state->lastChange;
    if (quiet < state->delay) {
      armSave(state, state->delay - quiet);
      return;
    }
    ui::spawn(saveNow(state));
  });
}

void DebouncedFileSave::markChanged() {
  state_->dirty = true;
  state_->lastChange = state_->loop->now();
  // While a timer is armed, further changes only move lastChange.
  if (!state_->timer) armSave(state_, state_->delay);
}

ui::Task<void> DebouncedFileSave::flush() { return saveNow(state_); }

void DebouncedFileSave::discard() {
  // A turn already queued finds the flag down and writes nothing; a write already handed to the
  // worker is not stopped.
  state_->dirty = false;
  state_->cancelTimer();
}

}  // namespace app
