#include "engine/base/AheadPool.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include "engine/base/EngineHost.h"

namespace {

// The pool whose worker this thread is, and the stop flag of the job it runs.
thread_local TAheadPool* tPool = nullptr;
thread_local const std::atomic<bool>* tStop = nullptr;

}  // namespace

TAheadPool::TAheadPool(std::vector<int64_t> Costs, TWork Work, int Threads, int64_t Budget, int Window,
                       bool LargestFirst)
    : FCosts(std::move(Costs)), FWork(std::move(Work)), FBudget(Budget) {
  const int n = static_cast<int>(FCosts.size());
  if (LargestFirst) {
    // Long jobs (each a quarter of a worker's share or more) by falling cost, so that none is
    // the last one running; then the rest in the consumer's order, so that it takes their
    // results while the workers go on instead of all at the end.
    int64_t total = 0;
    for (const int64_t c : FCosts) total += c;
    const int64_t longJob = total / (4 * std::max(1, std::min(Threads, n)));
    FOrder.resize(FCosts.size());
    for (int i = 0; i < n; ++i) FOrder[static_cast<std::size_t>(i)] = i;
    std::stable_sort(FOrder.begin(), FOrder.end(), [this, longJob](int a, int b) {
      const int64_t ca = FCosts[static_cast<std::size_t>(a)], cb = FCosts[static_cast<std::size_t>(b)];
      if ((ca >= longJob) != (cb >= longJob)) return ca >= longJob;
      return ca >= longJob && ca > cb;
    });
  }
  FStop = std::make_unique<std::atomic<bool>[]>(FCosts.size() + 1);
  FState.assign(FCosts.size(), 0);
  Threads = std::max(1, std::min(Threads, n));
  // A few jobs per worker ahead keep them busy without piling up small results.
  FWindow = Window > 0 ? Window : Threads * 4;
  for (int i = 0; i < Threads && n > 0; ++i) FThreads.emplace_back([this] { Worker(); });
}

TAheadPool::~TAheadPool() {
  {
    std::lock_guard<std::mutex> hold(FLock);
    FEnding = true;
    for (std::size_t i = 0; i < FCosts.size(); ++i) FStop[i] = true;
  }
  FWorkChanged.notify_all();
  FJobDone.notify_all();
  for (auto& t : FThreads) t.join();
}

int TAheadPool::DefaultThreads() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

int64_t TAheadPool::DefaultBudget() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  const int64_t physical = pages > 0 && page > 0 ? static_cast<int64_t>(pages) * page : (int64_t{1} << 32);
  return std::clamp<int64_t>(physical / 16, int64_t{64} << 20, int64_t{512} << 20);
}

int TAheadPool::NextToStart() {
  const int n = static_cast<int>(FCosts.size());
  if (FOrder.empty()) {
    if (FNext >= n) return -1;
    if (FNext == FCursor) return FNext;  // the consumer waits for it
    const bool fits = FNext < FCursor + FWindow && FInFlight + FCosts[static_cast<std::size_t>(FNext)] <= FBudget;
    return fits ? FNext : -1;
  }
  if (FCursor < n && FState[static_cast<std::size_t>(FCursor)] == 0) return FCursor;
  while (FOrderPos < FOrder.size() && FState[static_cast<std::size_t>(FOrder[FOrderPos])] != 0) ++FOrderPos;
  if (FOrderPos == FOrder.size()) return -1;
  // The costliest waits for room rather than letting smaller ones pass it: the consumer's
  // jobs always start, so room comes.
  const int job = FOrder[FOrderPos];
  const bool fits = job < FCursor + FWindow && FInFlight + FCosts[static_cast<std::size_t>(job)] <= FBudget;
  return fits ? job : -1;
}

void TAheadPool::Worker() {
  const TWorkerThreadScope worker;
  tPool = this;
  std::unique_lock<std::mutex> hold(FLock);
  for (;;) {
    int job = -1;
    // The shared pieces of running jobs go first: a large job ends soon, not last.
    FWorkChanged.wait(hold, [&] { return FEnding || !FShared.empty() || (job = NextToStart()) >= 0; });
    if (FEnding) return;
    if (!FShared.empty()) {
      RunOneShared(hold);
      continue;
    }
    if (job == FNext) ++FNext;
    const auto j = static_cast<std::size_t>(job);
    FState[j] = 1;
    FInFlight += FCosts[j];
    hold.unlock();
    tStop = &FStop[j];
    try {
      FWork(job, FStop[j]);
    } catch (...) {
      // The slot stays unfilled: the consumer does the job itself.
    }
    tStop = nullptr;
    hold.lock();
    FState[j] = 2;
    FJobDone.notify_one();
  }
}

bool TAheadPool::Take(int Job) {
  std::unique_lock<std::mutex> hold(FLock);
  if (Job < FCursor || Job >= static_cast<int>(FCosts.size())) return false;
  const int from = FCursor;
  for (int q = from; q < Job; ++q) {
    const auto j = static_cast<std::size_t>(q);
    FStop[j] = true;
    if (FState[j] == 0) FState[j] = 3;
  }
  if (FNext < Job) FNext = Job;
  FCursor = Job;
  FWorkChanged.notify_all();
  // Passed-over jobs end quickly once stopped; Job itself runs to its end. Each slot is the
  // caller's only when no worker writes it any more.
  FJobDone.wait(hold, [&] {
    for (int q = from; q <= Job; ++q)
      if (FState[static_cast<std::size_t>(q)] == 0 || FState[static_cast<std::size_t>(q)] == 1) return false;
    return true;
  });
  for (int q = from; q <= Job; ++q)
    if (FState[static_cast<std::size_t>(q)] == 2) FInFlight -= FCosts[static_cast<std::size_t>(q)];
  FCursor = Job + 1;
  FWorkChanged.notify_all();
  return true;
}

const std::atomic<bool>* TAheadPool::CurrentStop() { return tStop; }

void TAheadPool::RunShared(std::vector<std::function<void()>>& Jobs) {
  if (tPool && tStop && Jobs.size() > 1) {
    tPool->Share(Jobs);
    return;
  }
  for (auto& j : Jobs) j();
}

void TAheadPool::Share(std::vector<std::function<void()>>& Jobs) {
  TShared list;
  list.Jobs = &Jobs;
  std::unique_lock<std::mutex> hold(FLock);
  FShared.push_back(&list);
  FWorkChanged.notify_all();
  // This worker takes part too, in its own jobs or those of others, and waits only for the
  // last ones running elsewhere.
  while (list.Done < Jobs.size()) {
    if (!FShared.empty())
      RunOneShared(hold);
    else
      FSharedDone.wait(hold);
  }
  if (list.Error) std::rethrow_exception(list.Error);
}

void TAheadPool::RunOneShared(std::unique_lock<std::mutex>& Hold) {
  TShared* list = FShared.front();
  const std::size_t k = list->Next++;
  if (list->Next == list->Jobs->size()) FShared.pop_front();
  Hold.unlock();
  std::exception_ptr error;
  try {
    (*list->Jobs)[k]();
  } catch (...) {
    error = std::current_exception();
  }
  Hold.lock();
  if (error && !list->Error) list->Error = error;
  // The list lives on its owner's stack: not touched once its last job is counted.
  if (++list->Done == list->Jobs->size()) FSharedDone.notify_all();
}
