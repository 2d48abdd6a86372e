#include "app/core/fileserver/worker_pool.h"

#include <algorithm>
#include <thread>

namespace app {

WorkerPool& WorkerPool::shared() {
  // Never destroyed: jobs may still run while static objects go away at exit.
  static WorkerPool* pool = new WorkerPool(std::max(1u, std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace app
