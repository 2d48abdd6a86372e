/*
 * Owns the core on its thread and passes work across: input, keys and reports go in as closures
 * posted to the core's loop, updates and exit requests come back through postToMain. Inputs are
 * numbered, and each update brings back the number of the last one handled.
 */
#include "ui/gtk/core_runner.h"

#include <future>

#include "ui/channels/thread_messenger.h"
#include "ui/gtk/main_queue.h"
#include "ui/loop/loop.h"
#include "ui/widgets/element.h"
#include "ui/widgets/view.h"

namespace ui::gtk {

// Everything of the core's side; made, used and destroyed on the core's thread.
struct CoreRunner::Core final : RenderTarget {
  explicit Core(std::weak_ptr<Sink> s)
      : sink(std::move(s)),
        messenger(loop, [](std::function<void()> fn) { postToMain(std::move(fn)); }),
        view(*this, loop) {}

  void apply(render::Update update) override {
    // The number is copied now, as it may have risen by the time the closure runs. The sink is
    // locked on the main thread; if it is gone, the update is dropped.
    postToMain([sink = sink, update = std::move(update), seen = inputsSeen]() mutable {
      if (auto s = sink.lock()) s->applyUpdate(std::move(update), seen);
    });
  }

  void exitApp() override {
    postToMain([sink = sink] {
      if (auto s = sink.lock()) s->exitApp();
    });
  }

  std::weak_ptr<Sink> sink;
  // Must stay above `messenger` and `view`, which are built on it and so are destroyed before it.
  Loop loop;
  ThreadMessenger messenger;
  View view;
  std::uint64_t inputsSeen = 0;
};

CoreRunner::CoreRunner(std::weak_ptr<Sink> sink) {
  std::promise<Core*> ready;
  thread_ = std::thread([&ready, sink = std::move(sink)] {
    auto core = std::make_unique<Core>(sink);
    ready.set_value(core.get());
    core->loop.run();
    core.reset();
  });
  core_ = ready.get_future().get();
}

CoreRunner::~CoreRunner() {
  Core* core = core_;
  // Posted, so that the loop is stopped from its own thread; the core is then destroyed there
  // before join returns.
  core->loop.post([core] { core->loop.stop(); });
  thread_.join();
}

BinaryMessenger& CoreRunner::messenger() { return core_->messenger.native(); }

void CoreRunner::start(CoreEntry entry, std::vector<std::string> arguments) {
  Core* core = core_;
  core->loop.post([core, entry, arguments = std::move(arguments)] {
    entry(CoreHost{core->loop, core->messenger.core(), core->view, arguments});
  });
}

std::uint64_t CoreRunner::sendInput(InputEvent event) {
  std::uint64_t seq = ++inputs_;
  Core* core = core_;
  core->loop.post([core, event = std::move(event), seq] {
    core->view.handleInput(event);
    // Set after handling: an update built while input 5 is being handled still carries 4.
    core->inputsSeen = seq;
  });
  return seq;
}

void CoreRunner::sendKey(KeyEvent event) {
  Core* core = core_;
  core->loop.post([core, event = std::move(event)] { core->view.handleKey(event); });
}

void CoreRunner::sendReport(RendererReport report) {
  Core* core = core_;
  core->loop.post([core, report = std::move(report)] { core->view.handleReport(report); });
}

}  // namespace ui::gtk
