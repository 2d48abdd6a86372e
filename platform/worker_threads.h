#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// Background threads that take posted jobs in the order they were posted; with one thread the
// jobs also finish in that order. Destruction waits for the jobs already posted.
class WorkerThreads {
 public:
  explicit WorkerThreads(unsigned threads);
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  void post(std::function<void()> job);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// One background thread: jobs run one after another, in order.
class SerialWorker : public WorkerThreads {
 public:
  SerialWorker() : WorkerThreads(1) {}
};

}  // namespace platform
