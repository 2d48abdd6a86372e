/*
 * Collects callables in one mutex-guarded deque and runs them in batches from a GLib idle source.
 * The scheduled flag keeps a second source from being queued while one is still waiting.
 */
#include "ui/gtk/main_queue.h"

#include <glib.h>

#include <deque>
#include <mutex>

namespace ui::gtk {

namespace {

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> work;
  bool scheduled = false;
};

Queue& queue() {
  static Queue* q = new Queue;  // never destroyed: other threads may post during exit
  return *q;
}

gboolean drain(gpointer) {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue().mutex);
    batch.swap(queue().work);
    queue().scheduled = false;
  }
  // Runs with the lock released, so work may itself call postToMain; that starts a new batch.
  for (auto& fn : batch) fn();
  return G_SOURCE_REMOVE;
}

}  // namespace

void postToMain(std::function<void()> fn) {
  std::lock_guard lock(queue().mutex);
  queue().work.push_back(std::move(fn));
  if (!queue().scheduled) {
    queue().scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
}

}  // namespace ui::gtk
