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
  if (!state->alive || !state->dirty || !state->file) co_return;
  state->dirty = false;
  std::string text;
  try {
    text = state->encode();
  } catch (...) {
    state->dirty = true;
    co_return;
  }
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

void DebouncedFileSave::markChanged() {
  state_->dirty = true;
  state_->cancelTimer();
  std::weak_ptr<State> weak = state_;
  state_->timer = state_->loop->addTimer(state_->delay, [weak] {
    auto state = weak.lock();
    if (!state) return;
    state->timer.reset();
    ui::spawn(saveNow(state));
  });
}

ui::Task<void> DebouncedFileSave::flush() { return saveNow(state_); }

void DebouncedFileSave::discard() {
  state_->dirty = false;
  state_->cancelTimer();
}

}  // namespace app
