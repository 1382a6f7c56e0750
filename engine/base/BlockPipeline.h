// Jobs that the caller feeds one after another run on worker threads, and the caller collects
// them in the order it fed them: a compressor reads a block, queues the job that codes it, and
// writes the coded blocks of the oldest jobs as they finish. Unlike the ahead pool, the caller
// owns the input and decides how far ahead it reads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// What a block coder reads from, writes to and tells while it runs.
struct TBlockIO {
  // Fills Buffer with up to Count bytes; fewer only at the end of the input (0: the end).
  // Raises when the input cannot be read.
  std::function<std::size_t(uint8_t* Buffer, std::size_t Count)> Read;
  // Takes the next Count bytes of output; raises when they cannot be written.
  std::function<void(const uint8_t* Data, std::size_t Count)> Write;
  // After each block written: the input bytes coded so far. May be empty.
  std::function<void(uint64_t Done)> Progress;
  // True stops the run: no further block is written. May be empty.
  std::function<bool()> Cancelled;
  // The input still to come through Read, as far as it is known (-1: not known). Only sizes
  // blocks; the output is valid whatever it says. May be empty.
  std::function<int64_t()> Remaining;
};

class TBlockPipeline {
 public:
  // Threads workers (at least one).
  explicit TBlockPipeline(int Threads);
  // Jobs not started are dropped; running ones are waited for.
  ~TBlockPipeline();
  TBlockPipeline(const TBlockPipeline&) = delete;
  TBlockPipeline& operator=(const TBlockPipeline&) = delete;

  void Submit(std::function<void()> Work);
  // Set once the pipeline is going: a long job may return early, its result is not wanted.
  const std::atomic<bool>& Stopping() const { return FStopping; }
  // Waits for the oldest job not yet collected and rethrows what it raised.
  void CollectOldest();
  // Jobs submitted and not yet collected.
  std::size_t Pending() const { return FResults.size(); }
  int Threads() const { return static_cast<int>(FThreads.size()); }

 private:
  void Worker();

  std::mutex FLock;
  std::condition_variable FWork;
  std::deque<std::packaged_task<void()>> FQueue;
  std::deque<std::future<void>> FResults;
  bool FEnding = false;
  std::atomic<bool> FStopping{false};
  std::vector<std::thread> FThreads;
};

// The pieces of a block coder, used again once written, so that their buffers are neither
// cleared nor faulted in anew for every block.
template <class TPiece>
class TSparePieces {
 public:
  std::shared_ptr<TPiece> Take() {
    if (FSpare.empty()) return std::make_shared<TPiece>();
    std::shared_ptr<TPiece> p = std::move(FSpare.back());
    FSpare.pop_back();
    return p;
  }
  void Give(std::shared_ptr<TPiece> Piece) { FSpare.push_back(std::move(Piece)); }

 private:
  std::vector<std::shared_ptr<TPiece>> FSpare;
};
