#pragma once

// Runs the core on a thread of its own, with its own loop and view, and carries the view's
// traffic between that thread and the GTK main thread: channel messages both ways, render
// updates to the renderer, and input, keys and reports back.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ui/app/core_host.h"
#include "ui/channels/binary_messenger.h"
#include "ui/render/input.h"
#include "ui/render/report.h"

namespace ui::gtk {

using ui::CoreEntry;

class CoreRunner {
 public:
  // What the core sends to the GTK side; called on the GTK main thread.
  class Sink {
   public:
    virtual ~Sink() = default;
    // `inputsSeen`: the number of the last input the core had handled when it built the
    // update (see sendInput).
    virtual void applyUpdate(render::Update update, std::uint64_t inputsSeen) = 0;
    virtual void exitApp() = 0;
  };

  // Starts the thread and waits until its loop exists; the core's code runs from start().
  explicit CoreRunner(std::weak_ptr<Sink> sink);
  // Stops the core's loop and waits for its thread.
  ~CoreRunner();
  CoreRunner(const CoreRunner&) = delete;
  CoreRunner& operator=(const CoreRunner&) = delete;

  // The native end of the channels.
  BinaryMessenger& messenger();

  void start(CoreEntry entry, std::vector<std::string> arguments);
  // Returns the input's number, counted from 1.
  std::uint64_t sendInput(InputEvent event);
  void sendKey(KeyEvent event);
  void sendReport(RendererReport report);

 private:
  struct Core;
  Core* core_ = nullptr;
  std::thread thread_;
  std::uint64_t inputs_ = 0;
};

}  // namespace ui::gtk
