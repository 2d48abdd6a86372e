#pragma once

// The two ends of the channel link between the core's loop and the native side's thread.
// Each end delivers by posting to the receiving side: the core's Loop, or whatever `post` the
// native side supplies (the GTK embedder's main context; in tests a second thread or the
// same loop). Both ends may be used from any thread.

#include <functional>
#include <memory>

#include "ui/channels/binary_messenger.h"

namespace ui {

class Loop;

class ThreadMessenger {
 public:
  using Post = std::function<void(std::function<void()>)>;

  ThreadMessenger(Loop& core, Post postToNative);
  ~ThreadMessenger();
  ThreadMessenger(const ThreadMessenger&) = delete;
  ThreadMessenger& operator=(const ThreadMessenger&) = delete;

  BinaryMessenger& core();
  BinaryMessenger& native();

 private:
  class Endpoint;
  std::unique_ptr<Endpoint> core_;
  std::unique_ptr<Endpoint> native_;
};

}  // namespace ui
