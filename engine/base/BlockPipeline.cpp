/*
 * Runs submitted jobs on worker threads through a locked queue, while the futures stay with the
 * caller in submission order, outside the lock. Submit and CollectOldest therefore belong on one
 * thread. The destructor raises the stop flag, empties the queue under the lock and joins the
 * workers.
 */
#include "engine/base/BlockPipeline.h"

#include <algorithm>

#include "engine/base/EngineHost.h"

TBlockPipeline::TBlockPipeline(int Threads) {
  for (int i = 0; i < std::max(1, Threads); ++i) FThreads.emplace_back([this] { Worker(); });
}

TBlockPipeline::~TBlockPipeline() {
  FStopping = true;
  {
    std::lock_guard<std::mutex> hold(FLock);
    FEnding = true;
    FQueue.clear();
  }
  FWork.notify_all();
  for (auto& t : FThreads) t.join();
}

void TBlockPipeline::Submit(std::function<void()> Work) {
  std::packaged_task<void()> task(std::move(Work));
  FResults.push_back(task.get_future());
  {
    std::lock_guard<std::mutex> hold(FLock);
    FQueue.push_back(std::move(task));
  }
  FWork.notify_one();
}

void TBlockPipeline::CollectOldest() {
  if (FResults.empty()) return;
  std::future<void> f = std::move(FResults.front());
  // Popped before get(), so a job that raised is not collected twice.
  FResults.pop_front();
  f.get();
}

void TBlockPipeline::Worker() {
  const TWorkerThreadScope worker;
  for (;;) {
    std::packaged_task<void()> task;
    {
      std::unique_lock<std::mutex> hold(FLock);
      FWork.wait(hold, [this] { return FEnding || !FQueue.empty(); });
      if (FEnding) return;
      task = std::move(FQueue.front());
      FQueue.pop_front();
    }
    task();  // what the job raises goes to its future
  }
}
