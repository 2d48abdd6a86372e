#pragma once

#include <functional>
#include <memory>

#include "app/core/fileserver/worker_pool.h"
#include "ui/loop/loop.h"

namespace app {

// File work of the viewers on the shared pool. The loop counts it until its result is on the
// way back, so that a teardown waits for a page's read rather than be reached by it.
template <class T>
ui::Task<T> viewerWork(std::function<T()> work) {
  auto underWay = std::make_shared<ui::LoopWork>(ui::Loop::current());
  OffLoop counted = [underWay](std::function<void()> job) {
    WorkerPool::shared().post([underWay, job = std::move(job)] { job(); });
  };
  return onWorker(counted, std::move(work));
}

}  // namespace app
