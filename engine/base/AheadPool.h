// Runs the jobs of a run on worker threads ahead of the thread that consumes their results in
// order (the writers' deflating, the extractors' decoding). Jobs start in their order, never
// more than a byte budget ahead of the consumer (the job it waits for always starts), and a
// job the consumer passes over is stopped and never started. The consumer alone touches the
// user's events, streams and messages; a job only fills its own result slot.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TAheadPool {
 public:
  // Work(Job, Stop) fills the caller's result slot of Job; it returns early once Stop is set
  // (the job was passed over or the pool is ending). Cost is what a job holds in memory from
  // its start until it is taken.
  using TWork = std::function<void(int Job, const std::atomic<bool>& Stop)>;
  // Window: how many jobs may start ahead of the one the consumer waits for (0: four per
  // worker); slow jobs of uneven length want more, so that one long job does not idle the rest.
  // LargestFirst: after the job the consumer waits for, the long jobs not started go next,
  // costliest first, so that a long job runs beside the others instead of after them; the
  // others follow in index order.
  TAheadPool(std::vector<int64_t> Costs, TWork Work, int Threads, int64_t Budget, int Window = 0,
             bool LargestFirst = false);
  // Stops the running jobs and waits for the workers.
  ~TAheadPool();
  TAheadPool(const TAheadPool&) = delete;
  TAheadPool& operator=(const TAheadPool&) = delete;

  // Waits until Job has run; its result slot is then the caller's. Jobs before it that were
  // not taken are stopped (their slots are the caller's too once this returns). False when Job
  // is out of range or was passed over already.
  bool Take(int Job);

  // From inside a job: runs Jobs here and on the workers that come free, before they start
  // any new job, and returns when all have run; rethrows the first thing one raised. Off the
  // pool's workers the jobs run here one after another.
  static void RunShared(std::vector<std::function<void()>>& Jobs);
  // The stop flag of the job running on this thread; nullptr off the pool's workers.
  static const std::atomic<bool>* CurrentStop();

  // Worker threads a run uses by default: the processors this process may run on.
  static int DefaultThreads();
  // The memory a run lets its workers hold ahead of the consumer: a sixteenth of the
  // machine's memory, between 64 MB and 512 MB.
  static int64_t DefaultBudget();

 private:
  struct TShared {
    std::vector<std::function<void()>>* Jobs = nullptr;
    std::size_t Next = 0;  // the first not yet taken
    std::size_t Done = 0;
    std::exception_ptr Error;
  };
  void Worker();
  // The job a free worker starts now, or -1.
  int NextToStart();
  void Share(std::vector<std::function<void()>>& Jobs);
  // Runs the next shared job (FShared not empty), FLock held on entry and on return.
  void RunOneShared(std::unique_lock<std::mutex>& Hold);

  std::vector<int64_t> FCosts;
  TWork FWork;
  int64_t FBudget;
  int FWindow;
  std::unique_ptr<std::atomic<bool>[]> FStop;
  std::vector<uint8_t> FState;  // 0 waiting, 1 running, 2 finished, 3 never to start
  std::mutex FLock;
  std::condition_variable FWorkChanged;  // the workers wait here for a job to start
  std::condition_variable FJobDone;      // the consumer waits here for its job
  int FNext = 0;                // next job to start in index order
  std::vector<int> FOrder;      // LargestFirst: the jobs by falling cost
  std::size_t FOrderPos = 0;    // jobs in FOrder before it have started or were passed over
  int FCursor = 0;              // next job the consumer may take
  int64_t FInFlight = 0;        // cost of the started jobs not yet taken
  bool FEnding = false;
  std::deque<TShared*> FShared;          // lists of shared jobs with jobs not yet taken
  std::condition_variable FSharedDone;   // a shared job has run
  std::vector<std::thread> FThreads;
};
